// The main panel's direct controls of the addressed unit: setpoints, output
// and relay switches, reset. Without an instrument they only keep the
// application's record, which the measurement timer shows as the readings.
#include <cmath>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "unit_display.h"

namespace {

using SetpointCommand = ViStatus (*)(ViSession, const ViChar[], ViReal64);
using SwitchCommand = ViStatus (*)(ViSession, const ViChar[], ViBoolean);

int programSetpoint(int event, int control, double &setting, SetpointCommand command) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    double entered = 0.0;
    GetCtrlVal(mainPanel, control, &entered);
    if (!std::isnan(entered)) {  // a field showing "----" holds no value to send
        setting = entered;
        noteSetpoint(setting, true);
        if (interfaceSel != 0) {
            onInstrument(command, instrSession, channelStr, setting);
            errorStatus();
        }
    }
    ResumeTimerCallbacks();
    return 0;
}

int programSwitch(int event, int control, ViInt16 &state, SwitchCommand command) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    int value = 0;
    GetCtrlVal(mainPanel, control, &value);
    state = static_cast<ViInt16>(value);
    if (interfaceSel != 0) {
        onInstrument(command, instrSession, channelStr, static_cast<ViBoolean>(state));
        errorStatus();
    } else {
        showProtectionCondition();  // the simulated lamps follow the output switch
    }
    ResumeTimerCallbacks();
    return 0;
}

}  // namespace

int ProgramVolt(int, int, int event, void *, int, int) {
    return programSetpoint(event, MAIN_VOLT_SET, voltSetting, KORVATEP_GenerateDCVolt);
}

int ProgramCurr(int, int, int event, void *, int, int) {
    return programSetpoint(event, MAIN_CURR_SET, currSetting, KORVATEP_GenerateDCCurr);
}

int ProgramOVP(int, int, int event, void *, int, int) {
    return programSetpoint(event, MAIN_OVP_SET, ovpSetting, KORVATEP_ConfigOVP);
}

int Output(int, int, int event, void *, int, int) {
    return programSwitch(event, MAIN_OUTPUT, outputState, KORVATEP_OutState);
}

int IsolationRelay(int, int, int event, void *, int, int) {
    return programSwitch(event, MAIN_ISO_RELAY, isoRelayState, KORVATEP_IsolationRelay);
}

int SenseRelay(int, int, int event, void *, int, int) {
    return programSwitch(event, MAIN_SENSE_RELAY, senseRelayState, KORVATEP_SenseRelay);
}

// Resets the unit and shows the setpoints it comes back with; without an
// instrument the simulated reset restores the power-on values. A reset may
// change the unit's switches: they are read back after the sequence.
int InstrReset(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    if (interfaceSel == 0) {
        voltSetting = pwrOnVolt;
        currSetting = pwrOnCurr;
        ovpSetting = pwrOnOvp;
        for (const double *setting : {&voltSetting, &currSetting, &ovpSetting}) noteSetpoint(*setting, true);
    } else {
        onInstrument(KORVATEP_reset, instrSession, channelStr);
        errorStatus();
        onInstrument(KORVATEP_clear, instrSession, channelStr);
        errorStatus();
        readSetpointOrZero(KORVATEP_OutputVoltQuery, voltSetting);
        readSetpointOrZero(KORVATEP_OutputCurrQuery, currSetting);
        readSetpointOrZero(KORVATEP_OutputOVPQuery, ovpSetting);
    }
    showSetpoints();
    showButtonsIdle({MAIN_ABORT_TRIG, MAIN_RAMP_TRIG, MAIN_VI_TRIG});
    if (interfaceSel != 0) {
        readBackSwitches();
        showProtectionCondition();
    }
    ResumeTimerCallbacks();
    return 0;
}
