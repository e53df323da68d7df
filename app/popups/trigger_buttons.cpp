// The main panel's trigger section: triggered values, firing for one unit or
// all, and abort. The trigger buttons' colours show what is armed.
#include <cstdlib>
#include <cstring>

#include "KORVATEP.h"
#include "instrument_gateway.h"
#include "popup_support.h"
#include "popups.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "unit_display.h"

namespace {

struct TriggeredValue {
    const char *title;
    const char *message;
    double *value;
    ViStatus (*send)(ViSession, const ViChar[], ViReal64);
    int *armed;
};

const TriggeredValue triggeredVoltage = {"Triggered Voltage", "Enter Voltage", &trigVolt, KORVATEP_ConfigDCVolt,
                                         &trigVoltArmed};
const TriggeredValue triggeredCurrent = {"Triggered Current", "Enter Current", &trigCurr, KORVATEP_ConfigDCCurr,
                                         &trigCurrArmed};

void setUpTriggeredValue(const TriggeredValue &setup) {
    SuspendTimerCallbacks();
    // A cancelled prompt arms nothing: sending a triggered 0.0 that the next
    // trigger applies would change the output behind the operator's back.
    if (PromptPopup(setup.title, setup.message, textBuf, 127) == UIE_CANCELLED) {
        ResumeTimerCallbacks();
        return;
    }
    *setup.value = std::atof(textBuf);
    if (instrumentInUse()) {
        onInstrument(setup.send, instrSession, channelStr, *setup.value);
        errorStatus();
    }
    // A value the unit refused (an error-queue entry after sending) is not armed.
    if (errorCode == 0) {
        *setup.armed = 1;
        paintButtons(mainPanel, {{MAIN_ABORT_TRIG, VAL_RED}, {MAIN_VI_TRIG, VAL_GREEN}}, VAL_BLACK);
    }
    ResumeTimerCallbacks();
}

// Asks whether the trigger goes to every unit on the chain ("0") or to the
// addressed unit only.
const char *askTriggerAddress(const char *title) {
    std::strcpy(textBuf, "Select Global or Individual Unit Trigger");
    const int button =
        GenericMessagePopup(title, textBuf, "Global Trigger", "Unit Trigger", nullptr, nullptr, 0, 0, 4, 0, 0);
    return button == 1 ? "0" : channelStr;
}

ViInt16 armedTriggerType() {
    if (trigVoltArmed == 1 && trigCurrArmed == 0) return KORVATEP_TRIGGER_VOLTAGE;
    if (trigVoltArmed == 0 && trigCurrArmed == 1) return KORVATEP_TRIGGER_CURRENT;
    return KORVATEP_TRIGGER_VOLTAGE_AND_CURRENT;
}

ViInt16 rampTriggerType() { return KORVATEP_TRIGGER_RAMP; }

// A trigger button: the software trigger it sends, or without an instrument
// the setpoints its armed values replace.
struct TriggerButton {
    const char *title;
    ViInt16 (*type)();
    const int *voltArmed;
    const double *volt;
    const int *currArmed;
    const double *curr;
    int control;
};

const TriggerButton valuesTrigger = {"V/I Trigger",  armedTriggerType, &trigVoltArmed, &trigVolt,
                                     &trigCurrArmed, &trigCurr,        MAIN_VI_TRIG};
const TriggerButton rampTrigger = {"Ramp Trigger",      rampTriggerType, &rampVoltTrigEnable, &rampVolt,
                                   &rampCurrTrigEnable, &rampCurr,       MAIN_RAMP_TRIG};

void fire(const TriggerButton &trigger) {
    SuspendTimerCallbacks();
    if (instrumentInUse()) {
        const char *address = askTriggerAddress(trigger.title);
        onInstrument(KORVATEP_SendSWTrigger, instrSession, address, trigger.type());
        errorStatus();
    } else {
        if (*trigger.voltArmed == 1) voltSetting = *trigger.volt;
        if (*trigger.currArmed == 1) currSetting = *trigger.curr;
    }
    // Firing restores the idle look; the armed flags stay and go on steering
    // the trigger type.
    showButtonsIdle({MAIN_ABORT_TRIG, trigger.control});
    ResumeTimerCallbacks();
}

}  // namespace

int TrigVoltSetup(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) setUpTriggeredValue(triggeredVoltage);
    return 0;
}

int TrigCurrSetup(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) setUpTriggeredValue(triggeredCurrent);
    return 0;
}

int TrigVoltCurr(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) fire(valuesTrigger);
    return 0;
}

int RampTrig(int, int, int event, void *, int, int) {
    if (event == EVENT_COMMIT) fire(rampTrigger);
    return 0;
}

int AbortTrigger(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    // There is no abort for all units: it always goes to the addressed one.
    if (instrumentInUse()) {
        onInstrument(KORVATEP_AbortTrigger, instrSession, channelStr);
        errorStatus();
    }
    showButtonsIdle({MAIN_ABORT_TRIG, MAIN_VI_TRIG, MAIN_RAMP_TRIG});
    ResumeTimerCallbacks();
    return 0;
}
