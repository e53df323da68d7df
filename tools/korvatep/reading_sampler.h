// One row of readings from a unit for the log, a sweep or a profile:
// measured values, setpoints, output state and protection condition, the
// state of the link, and what else the chain's error queue held.
#ifndef KORVATEP_TOOL_READING_SAMPLER_H
#define KORVATEP_TOOL_READING_SAMPLER_H

#include <chrono>
#include <vector>

#include "read_unit.h"
#include "supply_session.h"
#include "unit_reading.h"

namespace tool {

struct Sample {
    korvatep::units::UnitReading row;
    std::vector<UnitError> otherErrors;  // error-queue entries besides "unit missing"
    bool abandoned = false;              // `goOn` said no before the row was whole
};

// Asked before each query of a row: false abandons the row (a stop request,
// a deadline), so that a slow link holds the caller one reply at most.
using GoOn = korvatep::units::GoOn;

// Reads unit `unit`'s row stamped `time`, then the error queue. Values read
// before a failure stay in the row; the rest are empty. A unit that is
// absent gives a "missing" row with no values. After "timeout" or "lost"
// the session may hold a late reply and must be opened afresh.
Sample sampleReadings(const SupplySession &supply, int unit, std::chrono::system_clock::time_point time,
                      const GoOn &goOn = {});

}  // namespace tool

#endif
