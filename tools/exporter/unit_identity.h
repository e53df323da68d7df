// Which units of a chain answer, and who they are, through the shared
// chain scan.
#ifndef KORVATEP_EXPORTER_UNIT_IDENTITY_H
#define KORVATEP_EXPORTER_UNIT_IDENTITY_H

#include <cstdint>
#include <string>
#include <vector>

#include "KORVATEP.h"

namespace exporter {

struct UnitIdentity {
    int unit = 1;
    bool present = false;
    std::string model;
    std::string serial;
};

// Asks unit `unit` who it is. VI_SUCCESS with `identity.present` false when
// the link answered and the unit did not; a negative status when the link
// failed. Adds the queries it sent to `queries`.
ViStatus identifyUnit(ViSession session, int unit, UnitIdentity &identity, std::uint64_t &queries);

// The units of addresses 1 to 31 that answer.
ViStatus scanUnits(ViSession session, std::vector<UnitIdentity> &found, std::uint64_t &queries);

}  // namespace exporter

#endif
