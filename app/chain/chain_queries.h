// The driver sequences of the chain overview, each run as one call on the
// instrument's I/O thread: probing an address, and switching one unit's
// output off and confirming it. Reading a unit, probing an address and
// reading the error queue are platform/units'.
#ifndef QARNEL_CHAIN_CHAIN_QUERIES_H
#define QARNEL_CHAIN_CHAIN_QUERIES_H

#include <optional>
#include <string>
#include <vector>

#include "chain_poller.h"
#include "chain_rows.h"
#include "visatype.h"

namespace chain_view {

// A unit found by a probe: its identity and its ratings (not known when the
// unit does not tell them).
struct FoundUnit {
    korvatep::units::UnitIdentity identity;
    std::optional<double> ratedVolt, ratedCurr;
};

// The unit at `address`, or none when no unit answers there; the queue is
// then read, and its entries other than the probe's "Hardware missing"
// returned in `others`.
ViStatus probeAddress(ViSession session, int address, std::optional<FoundUnit> &unit, std::vector<QueueEntry> &others);

// Switches the unit's output off and reads it back: `off` only when the
// unit says so.
ViStatus switchOutputOff(ViSession session, int address, bool &off);

// "5" for unit 5.
std::string channelOf(int address);

}  // namespace chain_view

#endif
