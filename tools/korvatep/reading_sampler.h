// One row of readings from a unit for the log: measured values, setpoints,
// output state and protection condition, and the state of the link.
#ifndef KORVATEP_TOOL_READING_SAMPLER_H
#define KORVATEP_TOOL_READING_SAMPLER_H

#include <chrono>
#include <functional>
#include <vector>

#include "readings_csv.h"
#include "supply_session.h"

namespace tool {

struct Sample {
    readings::ReadingRow row;
    std::vector<UnitError> otherErrors;  // error-queue entries besides "unit missing"
    bool abandoned = false;              // `goOn` said no before the row was whole
};

// Asked before each query of a row: false abandons the row (a stop request,
// a deadline), so that a slow link holds the caller one reply at most.
using GoOn = std::function<bool()>;

// Reads unit `unit`'s row stamped `time`. Values read before a failure stay in the
// row; the rest are empty. A unit that is absent gives a "missing" row with
// no values (its replies were empty). After "timeout" or "lost" the session
// may hold a late reply and must be opened afresh.
Sample sampleReadings(const SupplySession &supply, int unit, std::chrono::system_clock::time_point time,
                      const GoOn &goOn = {});

// "timeout" for VISA's time-out, "lost" for every other failure.
readings::LinkState linkStateOf(ViStatus failure);

}  // namespace tool

#endif
