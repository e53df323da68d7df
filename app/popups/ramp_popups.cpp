// Voltage and current ramp popups: a ramp to a level over a time, started at
// once or armed for the ramp trigger.
#include "KORVATEP.h"
#include "currramp_panel.h"
#include "instrument_gateway.h"
#include "popup_support.h"
#include "popups.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "voltramp_panel.h"

namespace {

using RampCommand = ViStatus (*)(ViSession, const ViChar[], ViReal64, ViReal64);

// Everything that differs between the voltage and current ramp popups, held as pointers to their
// globals and controls, so one opening routine and one accepting routine serve both.
struct RampPopup {
    const char *fileName;
    const char *loadFailure;
    int *panel;
    int levelControl, timeControl, triggerControl, okControl, cancelControl;
    // Upper bound of the level control, read at each opening.
    const double *maximum;
    double *level;
    double *time;
    int *waitForTrigger;
    RampCommand triggeredRamp;
    RampCommand immediateRamp;
    double *setting;  // what an immediate ramp changes without an instrument
};

const RampPopup voltageRamp = {
    .fileName = VOLTRAMP_PANEL_FILE,
    .loadFailure = "Loading Voltage Ramp Panel",
    .panel = &voltRampPanel,
    .levelControl = VOLTRAMP_VOLT,
    .timeControl = VOLTRAMP_TIME,
    .triggerControl = VOLTRAMP_TRIG,
    .okControl = VOLTRAMP_OK,
    .cancelControl = VOLTRAMP_CANCEL,
    .maximum = &modelVolt,
    .level = &rampVolt,
    .time = &rampVoltTime,
    .waitForTrigger = &rampVoltTrigEnable,
    .triggeredRamp = KORVATEP_ConfigDCVRamp,
    .immediateRamp = KORVATEP_GenerateDCVRamp,
    .setting = &voltSetting,
};

const RampPopup currentRamp = {
    .fileName = CURRRAMP_PANEL_FILE,
    .loadFailure = "Loading Current Ramp Panel",
    .panel = &currRampPanel,
    .levelControl = CURRRAMP_CURR,
    .timeControl = CURRRAMP_TIME,
    .triggerControl = CURRRAMP_TRIG,
    .okControl = CURRRAMP_OK,
    .cancelControl = CURRRAMP_CANCEL,
    .maximum = &modelCurr,
    .level = &rampCurr,
    .time = &rampCurrTime,
    .waitForTrigger = &rampCurrTrigEnable,
    .triggeredRamp = KORVATEP_ConfigDCCRamp,
    .immediateRamp = KORVATEP_GenerateDCCRamp,
    .setting = &currSetting,
};

// On a failed load, returns -1 with the timer callbacks already resumed by loadPopupPanel.
// Otherwise they are resumed only after the popup is installed.
int openRampPopup(const RampPopup &ramp) {
    if (!openNumericPopup(ramp.fileName, ramp.loadFailure, *ramp.panel, {ramp.levelControl, ramp.timeControl},
                          ramp.okControl, ramp.cancelControl))
        return -1;
    const int panel = *ramp.panel;
    // The trigger toggle turns red when switched on.
    SetCtrlAttribute(panel, ramp.triggerControl, ATTR_ON_COLOR, VAL_RED);
    SetCtrlAttribute(panel, ramp.levelControl, ATTR_MAX_VALUE, *ramp.maximum);

    // Every opening starts from a fresh ramp, not from the previous one.
    *ramp.level = 0.0;
    *ramp.time = 1.0;
    *ramp.waitForTrigger = 0;
    // The controls show the fresh values: level 0, time 1, trigger off.
    SetCtrlVal(panel, ramp.levelControl, *ramp.level);
    SetCtrlVal(panel, ramp.timeControl, *ramp.time);
    SetCtrlVal(panel, ramp.triggerControl, *ramp.waitForTrigger);

    InstallPopup(panel);
    ResumeTimerCallbacks();
    return 0;
}

// Acts on the globals as the value callbacks last committed them. A trigger flag of anything but
// exactly 1 means an immediate ramp.
void acceptRamp(const RampPopup &ramp) {
    SuspendTimerCallbacks();
    RemovePopup(1);
    // Armed: the ramp is configured to wait for the trigger. The main panel's abort button turns
    // red and its ramp-trigger button green, both with black labels. Without an instrument only
    // the look changes, and a later RampTrig then copies the armed level into the setting.
    if (*ramp.waitForTrigger == 1) {
        if (instrumentInUse()) {
            onInstrument(ramp.triggeredRamp, instrSession, channelStr, *ramp.level, *ramp.time);
            errorStatus();
        }
        // Shown as armed whatever the unit answered.
        paintButtons(mainPanel, {{MAIN_ABORT_TRIG, VAL_RED}, {MAIN_RAMP_TRIG, VAL_GREEN}}, VAL_BLACK);
    } else if (instrumentInUse()) {
        // Starts the ramp to the level over the given time at once.
        onInstrument(ramp.immediateRamp, instrSession, channelStr, *ramp.level, *ramp.time);
        errorStatus();
    } else {
        *ramp.setting = *ramp.level;
    }
    ResumeTimerCallbacks();
}

}  // namespace

// Each main-panel button opens its popup on commit only, and passes on -1 from a failed load.
int RampVoltSetup(int, int, int event, void *, int, int) {
    return event == EVENT_COMMIT ? openRampPopup(voltageRamp) : 0;
}

int RampCurrSetup(int, int, int event, void *, int, int) {
    return event == EVENT_COMMIT ? openRampPopup(currentRamp) : 0;
}

// OK closes the popup and applies the ramp; the callback returns 0 in every case.
int VoltRampOk(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) acceptRamp(voltageRamp);
    return 0;
}

int CurrRampOk(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) acceptRamp(currentRamp);
    return 0;
}
