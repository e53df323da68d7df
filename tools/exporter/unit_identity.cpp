#include "unit_identity.h"

#include "chain_scan.h"

namespace exporter {

namespace {

UnitIdentity identityOf(const korvatep::chain::UnitIdentity &unit) {
    return UnitIdentity{unit.unit, true, unit.model, unit.serial};
}

}  // namespace

ViStatus identifyUnit(ViSession session, int unit, UnitIdentity &identity, std::uint64_t &queries) {
    ++queries;
    const korvatep::chain::ProbeResult probe = korvatep::chain::probeUnit(session, unit);
    if (probe.status < 0) return probe.status;
    if (probe.unit) {
        identity = identityOf(*probe.unit);
        return VI_SUCCESS;
    }
    identity = UnitIdentity{unit, false, {}, {}};
    // The probe of an absent unit left "hardware missing" in the queue.
    const korvatep::chain::ErrorQueue queue = korvatep::chain::readErrorQueue(session);
    queries += queue.entries.size() + 1;
    return queue.status < 0 ? queue.status : VI_SUCCESS;
}

ViStatus scanUnits(ViSession session, std::vector<UnitIdentity> &found, std::uint64_t &queries) {
    using namespace korvatep::chain;
    const ScanResult scan = scanChain(session, firstAddress, lastAddress);
    found.clear();
    for (const auto &unit : scan.units) found.push_back(identityOf(unit));
    // As the scan sends them: the queue read before, one identity query per
    // address, and the queue read back (an entry and "no error") after each
    // absent one.
    const auto absent = static_cast<std::uint64_t>(lastAddress - firstAddress + 1) - scan.units.size();
    queries += 1 + scan.earlierErrors.size() + static_cast<std::uint64_t>(lastAddress - firstAddress + 1) + 2 * absent +
               scan.otherErrors.size();
    return scan.status;
}

}  // namespace exporter
