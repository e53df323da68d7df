/*
 * Runs the chain overview's driver sequences on one session: a probe that returns the unit found
 * with its ratings, or reads the error queue after an empty reply, and an output switch-off
 * confirmed by read-back. Each returns the driver status that the caller's link handling goes by.
 */
#include "chain_queries.h"

#include <algorithm>

#include "KORVATEP.h"
#include "link_of.h"

namespace chain_view {

namespace {

// After a reply that said nothing: the queue's entries other than the
// probe's "Hardware missing" go back to the caller.
void readWhyNothing(ViSession session, std::vector<QueueEntry> &others) {
    // The probe's own "Hardware missing" entries are dropped. The rest are appended, not assigned,
    // so the entries from several probes build up in one list.
    std::vector<QueueEntry> entries = korvatep::units::readErrorQueue(session).entries;
    std::erase_if(entries, [](const QueueEntry &entry) { return entry.code == korvatep::units::hardwareMissing; });
    others.insert(others.end(), entries.begin(), entries.end());
}

// The instrument answered, if only with nothing usable (an absent unit).
bool answered(ViStatus status) { return korvatep::units::linkOf(status) == korvatep::units::LinkState::Ok; }

}  // namespace

std::string channelOf(int address) { return std::to_string(address); }

ViStatus probeAddress(ViSession session, int address, std::optional<FoundUnit> &unit, std::vector<QueueEntry> &others) {
    korvatep::units::ProbeResult probe = korvatep::units::probeUnit(session, address);
    // Cleared first, so a failed probe never leaves the unit of an earlier address.
    unit.reset();
    if (probe.unit) {
        unit = FoundUnit{std::move(*probe.unit), {}, {}};
        ViReal64 volts = 0.0, amps = 0.0;
        // A failed ratings query leaves both ratings nullopt and is not reported: the probe's
        // status is returned.
        if (KORVATEP_ModelQuery(session, channelOf(address).c_str(), &volts, &amps) >= 0) {
            unit->ratedVolt = volts;
            unit->ratedCurr = amps;
        }
        return probe.status;
    }
    // A link failure returns at once, without reading a queue that could not be read.
    if (!answered(probe.status)) return probe.status;
    readWhyNothing(session, others);
    // An empty address that answered counts as success, so the scan goes on.
    return VI_SUCCESS;
}

ViStatus switchOutputOff(ViSession session, int address, bool &off) {
    off = false;
    const std::string channel = channelOf(address);
    const ViStatus status = KORVATEP_OutState(session, channel.c_str(), VI_FALSE);
    if (!answered(status)) return status;
    ViBoolean state = VI_TRUE;
    const ViStatus readBack = KORVATEP_OutStateQuery(session, channel.c_str(), &state);
    // `off` stays false unless the read-back succeeds and reports VI_FALSE; on success the switch
    // command's status is returned.
    if (readBack < 0) return readBack;
    off = state == VI_FALSE;
    return status;
}

}  // namespace chain_view
