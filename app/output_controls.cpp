// The main panel's direct controls of the addressed unit: setpoints, output
// and relay switches, reset. Without an instrument they only keep the
// application's record, which the measurement timer shows as the readings.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "lock_wait.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "unit_display.h"

namespace {

using SetpointCommand = ViStatus (*)(ViSession, const ViChar[], ViReal64);
using SetpointQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);
using SwitchCommand = ViStatus (*)(ViSession, const ViChar[], ViBoolean);

struct Setpoint {
    int control;
    double &setting;
    SetpointCommand command;
    SetpointQuery query;  // what the unit holds
    const char *name;     // as the status line names it
    const char *unit;
};

// A setting made while another program holds the chain's lock waits: sent
// again, to the same unit, if the operator applies it after the release.
template <typename Value>
std::function<ViStatus()> resend(ViStatus (*command)(ViSession, const ViChar[], Value), Value value) {
    return [command, value, unit = std::string(channelStr)] {
        return onInstrument(command, instrSession, unit.c_str(), value);
    };
}

std::string settingWords(const Setpoint &setpoint, double value) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %.3f %s", setpoint.name, value, setpoint.unit);
    return text;
}

int programSetpoint(int event, const Setpoint &setpoint) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    double entered = 0.0;
    GetCtrlVal(mainPanel, setpoint.control, &entered);
    if (!std::isnan(entered)) {  // a field showing "----" holds no value to send
        setpoint.setting = entered;
        noteSetpoint(setpoint.setting, true);
        if (interfaceSel != 0) {
            const ViStatus status = onInstrument(setpoint.command, instrSession, channelStr, setpoint.setting);
            if (!waitsForChainLock(status, setpoint.control, settingWords(setpoint, entered),
                                   resend(setpoint.command, entered)))
                errorStatus();
        }
    }
    ResumeTimerCallbacks();
    return 0;
}

// Why the field refused the typed entry, in words.
std::string refusalReason(const Setpoint &setpoint, int reason) {
    char text[128];
    switch (reason) {
    case ENTRY_OUTSIDE_LIMITS: {
        double minimum = 0.0, maximum = 0.0;
        GetCtrlAttribute(mainPanel, setpoint.control, ATTR_MIN_VALUE, &minimum);
        GetCtrlAttribute(mainPanel, setpoint.control, ATTR_MAX_VALUE, &maximum);
        std::snprintf(text, sizeof text, "outside %g to %g %s", minimum, maximum, setpoint.unit);
        return text;
    }
    case ENTRY_TOO_MANY_DECIMALS:
        return "more decimals than the unit takes";
    default:
        return "not a number";
    }
}

// A refused entry sends nothing. The status line says why, and the field
// shows what the unit holds, read back now, rather than a value it may no
// longer hold.
int refuseSetpointEntry(const Setpoint &setpoint, int reason) {
    SuspendTimerCallbacks();
    char typed[256] = {};
    if (GetRefusedEntry(mainPanel, setpoint.control, typed) <= 0) {
        ResumeTimerCallbacks();
        return 0;
    }
    bool known = !unitMissing;
    if (interfaceSel != 0 && known) {
        ViReal64 held = 0.0;
        known = onInstrument(setpoint.query, instrSession, channelStr, &held) >= 0;
        if (known) setpoint.setting = held;
        // The read-back's own failure shows as the value not known.
        gateway::forgetCallFailure();
    }
    noteSetpoint(setpoint.setting, known);
    SetCtrlVal(mainPanel, setpoint.control, known ? setpoint.setting : std::nan(""));
    char held[96];
    if (known)
        std::snprintf(held, sizeof held, "the unit keeps %.3f %s", setpoint.setting, setpoint.unit);
    else
        std::snprintf(held, sizeof held, "the unit's value is not known");
    const std::string message =
        std::string(setpoint.name) + " " + typed + " refused: " + refusalReason(setpoint, reason) + "; " + held;
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, message.c_str());
    ResumeTimerCallbacks();
    return 0;
}

int setpointCallback(int event, int eventData1, const Setpoint &setpoint) {
    if (event == EVENT_ENTRY_REFUSED) return refuseSetpointEntry(setpoint, eventData1);
    return programSetpoint(event, setpoint);
}

int programSwitch(int event, int control, ViInt16 &state, SwitchCommand command, const char *name) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    int value = 0;
    GetCtrlVal(mainPanel, control, &value);
    state = static_cast<ViInt16>(value);
    if (interfaceSel != 0) {
        // Not sent, or not taken: the panel no longer knows the unit's state.
        const ViStatus status = onInstrument(command, instrSession, channelStr, static_cast<ViBoolean>(state));
        if (status < 0)
            showSwitchNotKnown(control, status == VI_ERROR_RSRC_LOCKED ? kSwitchLockedText : kSwitchCommandFailedText);
        else
            showSwitchState(control, state);
        if (!waitsForChainLock(status, control, std::string(name) + (state ? " on" : " off"),
                               resend(command, static_cast<ViBoolean>(state))))
            errorStatus();
    } else {
        showProtectionCondition();  // the simulated lamps follow the output switch
    }
    ResumeTimerCallbacks();
    return 0;
}

}  // namespace

int ProgramVolt(int, int, int event, void *, int eventData1, int) {
    return setpointCallback(
        event, eventData1,
        {MAIN_VOLT_SET, voltSetting, KORVATEP_GenerateDCVolt, KORVATEP_OutputVoltQuery, "Voltage", "V"});
}

int ProgramCurr(int, int, int event, void *, int eventData1, int) {
    return setpointCallback(
        event, eventData1,
        {MAIN_CURR_SET, currSetting, KORVATEP_GenerateDCCurr, KORVATEP_OutputCurrQuery, "Current", "A"});
}

int ProgramOVP(int, int, int event, void *, int eventData1, int) {
    return setpointCallback(event, eventData1,
                            {MAIN_OVP_SET, ovpSetting, KORVATEP_ConfigOVP, KORVATEP_OutputOVPQuery, "OVP", "V"});
}

int Output(int, int, int event, void *, int, int) {
    return programSwitch(event, MAIN_OUTPUT, outputState, KORVATEP_OutState, "Output");
}

int IsolationRelay(int, int, int event, void *, int, int) {
    return programSwitch(event, MAIN_ISO_RELAY, isoRelayState, KORVATEP_IsolationRelay, "Isolation relay");
}

int SenseRelay(int, int, int event, void *, int, int) {
    return programSwitch(event, MAIN_SENSE_RELAY, senseRelayState, KORVATEP_SenseRelay, "Sense relay");
}

// Resets the unit and shows the setpoints it comes back with; without an
// instrument the simulated reset restores the power-on values. A reset may
// change the unit's switches and soft limits: they are read back after the
// sequence.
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
        readBackSoftLimits();
        showProtectionCondition();
    }
    ResumeTimerCallbacks();
    return 0;
}
