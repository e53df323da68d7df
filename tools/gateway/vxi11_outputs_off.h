// Switching off every output of the chain, through the core, for the
// gateway's --off-when-holder-lost: when a client holding the device lock
// vanishes, each unit present gets what the driver's output-off command
// sends ("OUTPUT<n>:STATE 0"), while the lost holder's lock still keeps
// everyone else out.
#ifndef KORVATEP_GATEWAY_VXI11_OUTPUTS_OFF_H
#define KORVATEP_GATEWAY_VXI11_OUTPUTS_OFF_H

#include <string>
#include <vector>

#include "gateway_core.h"

namespace gateway {

// The units of the chain, found once as client `client`: an identity query
// per address ("*IDN<n>?"; an empty reply means no unit there). Each absent
// address leaves an entry in the chain's one error queue, so the queue is
// read empty as the scan goes (it holds 16); what it held before the scan
// is given back in `earlierErrors`. Empty when the chain cannot be reached.
struct ChainUnits {
    std::vector<int> units;
    std::vector<std::string> earlierErrors;
    bool complete = false;  // every address was asked
};
ChainUnits findChainUnits(Core &core, ClientId client);

// Switches off the outputs of `units` as client `holder`, and says how it
// went in one line for the log ("outputs of units 1, 2 switched off").
std::string switchOutputsOff(Core &core, ClientId holder, const std::vector<int> &units);

}  // namespace gateway

#endif
