// Placeholders for popup callbacks that are not built yet; each is removed
// from here as its real implementation lands.
#include "popups.h"

#define QARNEL_PLACEHOLDER(name) \
    int name(int, int, int, void *, int, int) { return 0; }
QARNEL_PLACEHOLDER(PowerOn)
QARNEL_PLACEHOLDER(PrgmLimits)
QARNEL_PLACEHOLDER(TrigVoltSetup)
QARNEL_PLACEHOLDER(TrigCurrSetup)
QARNEL_PLACEHOLDER(RampVoltSetup)
QARNEL_PLACEHOLDER(RampCurrSetup)
QARNEL_PLACEHOLDER(TrigVoltCurr)
QARNEL_PLACEHOLDER(RampTrig)
QARNEL_PLACEHOLDER(AbortTrigger)
QARNEL_PLACEHOLDER(EventEnable)
QARNEL_PLACEHOLDER(Pulse)
