#include "unit_identity.h"

#include "chain_scan.h"

namespace exporter {

namespace {

UnitIdentity identityOf(const korvatep::units::UnitIdentity &unit) {
    return UnitIdentity{unit.unit, true, unit.model, unit.serial};
}

}  // namespace

ViStatus identifyUnit(ViSession session, int unit, UnitIdentity &identity, std::uint64_t &queries) {
    const korvatep::units::Identification found = korvatep::units::identifyUnit(session, unit);
    queries += found.queries;
    if (found.unit) {
        identity = identityOf(*found.unit);
    } else if (found.status >= 0) {
        identity = UnitIdentity{unit, false, {}, {}};
    }
    return found.status;
}

ViStatus scanUnits(ViSession session, std::vector<UnitIdentity> &found, std::uint64_t &queries) {
    using namespace korvatep::units;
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
