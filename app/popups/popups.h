// Callbacks of the main panel's popup buttons, and the binding table of every
// callback the popups use.
#ifndef QARNEL_POPUPS_H
#define QARNEL_POPUPS_H

#include <cstddef>

#include "uiruntime.h"

int PowerOn(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int PrgmLimits(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int TrigVoltSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int TrigCurrSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int RampVoltSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int RampCurrSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int TrigVoltCurr(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int RampTrig(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int AbortTrigger(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int EventEnable(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int Pulse(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Every callback of the popups and of their main-panel buttons, by name.
const UICallbackBinding *popupCallbackTable();
std::size_t popupCallbackCount();

#endif
