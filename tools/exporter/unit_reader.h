// One unit's readings through the driver, queries only: measured values,
// setpoints, output state and protection condition.
#ifndef KORVATEP_EXPORTER_UNIT_READER_H
#define KORVATEP_EXPORTER_UNIT_READER_H

#include <cstdint>

#include "KORVATEP.h"
#include "supply_status.h"

namespace exporter {

// Reads every value of unit `channel` into `values`, counting the queries
// sent; VI_SUCCESS, or the status of the first query that failed.
ViStatus readUnitValues(ViSession session, const char *channel, UnitValues &values, std::uint64_t &queries);

// What a failed query says about the link.
enum class Failure {
    UnitSilent,  // the link answered, the unit did not (absent, or an empty reply)
    Timeout,     // nothing came back in time: the supply is silent
    LinkLost,    // the connection failed, closed or was reset
};
Failure classifyFailure(ViStatus status);

}  // namespace exporter

#endif
