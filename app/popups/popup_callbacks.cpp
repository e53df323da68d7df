/*
 * Binds every callback of the popups, and of the main-panel buttons that open them, to the name
 * its panel file uses. The binding is one static table, exposed as a pointer and a length. Each
 * value control gets its own instantiation of copyControlOnCommit for its global, so a commit only
 * stores the value. The OK, Start and timer callbacks later read those globals and talk to the
 * unit. Every Cancel or close button shares removePopupOnCommit.
 */
#include <iterator>

#include "popup_support.h"
#include "popups.h"

namespace {
// A row added here is counted by popupCallbackCount through std::size, with no other change
// needed.
const UICallbackBinding popupBindings[] = {
    // Main-panel buttons.
    {"PowerOn", PowerOn},
    {"PrgmLimits", PrgmLimits},
    {"TrigVoltSetup", TrigVoltSetup},
    {"TrigCurrSetup", TrigCurrSetup},
    {"RampVoltSetup", RampVoltSetup},
    {"RampCurrSetup", RampCurrSetup},
    {"TrigVoltCurr", TrigVoltCurr},
    {"RampTrig", RampTrig},
    {"AbortTrigger", AbortTrigger},
    {"EventEnable", EventEnable},
    {"Pulse", Pulse},

    // Power-on popup.
    {"PwrOnVolt", copyControlOnCommit<&pwrOnVolt>},
    {"PwrOnCurr", copyControlOnCommit<&pwrOnCurr>},
    {"PwrOnOvp", copyControlOnCommit<&pwrOnOvp>},
    {"PwrOnOk", PwrOnOk},
    {"PwrOnCancel", removePopupOnCommit},

    // Soft-limit popup.
    {"SoftVoltLimit", copyControlOnCommit<&softVoltLimit>},
    {"SoftCurrLimit", copyControlOnCommit<&softCurrLimit>},
    {"SoftOk", SoftOk},
    {"SoftCancel", removePopupOnCommit},

    // Ramp popups.
    {"VoltRampVolt", copyControlOnCommit<&rampVolt>},
    {"VoltRampTime", copyControlOnCommit<&rampVoltTime>},
    {"VoltRampTrig", copyControlOnCommit<&rampVoltTrigEnable>},
    {"VoltRampOk", VoltRampOk},
    {"VoltRampCancel", removePopupOnCommit},
    {"CurrRampCurr", copyControlOnCommit<&rampCurr>},
    {"CurrRampTime", copyControlOnCommit<&rampCurrTime>},
    {"CurrRampTrigEnable", copyControlOnCommit<&rampCurrTrigEnable>},
    {"CurrRampOk", CurrRampOk},
    {"CurrRampCancel", removePopupOnCommit},

    // Event status popup.
    {"eventNorm", eventNorm},
    {"eventVolt", eventVolt},
    {"eventCurr", eventCurr},
    {"protDelay", protDelay},
    {"eventQuit", removePopupOnCommit},

    // Pulse popup.
    {"pulseVoltLevel1", copyControlOnCommit<&pulseLevel1>},
    {"pulseVoltLevel2", copyControlOnCommit<&pulseLevel2>},
    {"pulseTime", copyControlOnCommit<&pulsePeriod>},
    {"PulseStart", PulseStart},
    {"PulseTimer", PulseTimer},
    {"PulseQuit", PulseQuit},
};
}  // namespace

// The table has static storage for the whole program, so the returned pointer stays valid.
const UICallbackBinding *popupCallbackTable() { return popupBindings; }
std::size_t popupCallbackCount() { return std::size(popupBindings); }
