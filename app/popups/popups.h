// Callbacks of the popups and of the main-panel buttons that open or fire
// them, and the binding table of every callback the popups use.
#ifndef QARNEL_POPUPS_H
#define QARNEL_POPUPS_H

#include <cstddef>

#include "uiruntime.h"

// Power-on values and soft limits.
int PowerOn(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int PwrOnOk(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int PrgmLimits(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int SoftOk(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Triggered values, ramps, firing and abort.
int TrigVoltSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int TrigCurrSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int RampVoltSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int RampCurrSetup(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int VoltRampOk(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CurrRampOk(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int TrigVoltCurr(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int RampTrig(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int AbortTrigger(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Event status panel.
int EventEnable(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int eventNorm(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int eventVolt(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int eventCurr(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int protDelay(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Refills the popup's six register texts from the unit ("00" without one).
void eventUpdate();

// Pulse generator.
int Pulse(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int PulseStart(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int PulseTimer(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int PulseQuit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Every callback of the popups and of their main-panel buttons, by name. The
// value callbacks (PwrOnVolt, VoltRampTime, pulseTime, ...) and the Cancel
// and close callbacks live only here.
const UICallbackBinding *popupCallbackTable();
std::size_t popupCallbackCount();

#endif
