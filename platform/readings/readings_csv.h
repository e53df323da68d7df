// The one CSV format for a unit's readings over time, written by the
// command-line tool's `log` and by the panel's data logging:
//
//   time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link
//   2026-12-17T04:23:58.123+00:00,1,5,0.25,5,1,CV,,ok
//
// time      local time, ISO 8601 with milliseconds and the numeric UTC offset
// unit      1 to 31
// values    the shortest text that reads back as the same double; empty
//           when not available
// mode      CV, CC, OFF (output off), or empty when unknown
// protection the tripped protections joined by '|' (OVP|FOLD), empty for none
// link      ok, timeout (not answering), lost (connection lost), missing
//           (unit absent)
//
// Formatting only: the reading carries its time stamp.
#ifndef KORVATEP_READINGS_CSV_H
#define KORVATEP_READINGS_CSV_H

#include <chrono>
#include <string>
#include <vector>

#include "unit_reading.h"

namespace readings {

// The header line, ending in '\n'.
std::string readingsCsvHeader();

// One row, ending in '\n'. The OVP setpoint is not a column.
std::string formatReadingRow(const korvatep::units::UnitReading &reading);

// "CV", "CC" or "OFF"; "" when the reading holds no condition register or
// output state, or neither mode bit is set.
std::string regulationModeOf(const korvatep::units::UnitReading &reading);

// The protections that have tripped; none when the reading holds no
// condition register.
std::vector<std::string> protectionTripsOf(const korvatep::units::UnitReading &reading);

// "ok", "timeout", "lost" or "missing".
const char *linkStateWord(korvatep::units::LinkState link);

// Local time as 2026-12-17T04:23:58.123+01:00 (milliseconds truncated), in
// the time zone the process runs in (TZ).
std::string formatTimestamp(std::chrono::system_clock::time_point time);

// The shortest decimal text that reads back as the same double ("5", "0.1",
// "12.345678901234567"); "" for NaN and infinities.
std::string formatReal(double value);

}  // namespace readings

#endif
