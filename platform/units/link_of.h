// What a driver call's status says of the link to the instrument: the one
// translation every program makes (the panel's gateway, the chain
// overview, the command-line tool, the exporter, the VXI-11 gateway).
#ifndef KORVATEP_UNITS_LINK_OF_H
#define KORVATEP_UNITS_LINK_OF_H

#include "unit_reading.h"
#include "visatype.h"

namespace korvatep::units {

// Ok when the instrument answered, even with something the driver could
// not use (an absent unit's empty reply); Timeout for VISA's time-out; Lost
// for every other failure. Never Missing: only the error queue tells that.
LinkState linkOf(ViStatus status);

}  // namespace korvatep::units

#endif
