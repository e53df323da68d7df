#include <iterator>

#include "popups.h"

namespace {
const UICallbackBinding popupBindings[] = {
    {"PowerOn", PowerOn},         {"PrgmLimits", PrgmLimits},       {"TrigVoltSetup", TrigVoltSetup},
    {"TrigCurrSetup", TrigCurrSetup}, {"RampVoltSetup", RampVoltSetup}, {"RampCurrSetup", RampCurrSetup},
    {"TrigVoltCurr", TrigVoltCurr}, {"RampTrig", RampTrig},           {"AbortTrigger", AbortTrigger},
    {"EventEnable", EventEnable}, {"Pulse", Pulse},
};
}  // namespace

const UICallbackBinding *popupCallbackTable() { return popupBindings; }
std::size_t popupCallbackCount() { return std::size(popupBindings); }
