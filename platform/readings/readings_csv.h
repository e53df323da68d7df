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
// Formatting only: the caller passes the time stamp in.
#ifndef QARNEL_READINGS_CSV_H
#define QARNEL_READINGS_CSV_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace readings {

enum class LinkState { Ok, Timeout, Lost, Missing };

struct ReadingRow {
    std::chrono::system_clock::time_point time;
    int unit = 1;
    std::optional<double> voltage, current;        // measured
    std::optional<double> voltageSet, currentSet;  // setpoints
    std::string mode;                              // "CV", "CC", "OFF" or ""
    std::vector<std::string> protection;           // words of protectionTrips()
    LinkState link = LinkState::Ok;
};

// The header line, ending in '\n'.
std::string readingsCsvHeader();

// One row, ending in '\n'.
std::string formatReadingRow(const ReadingRow &row);

// "ok", "timeout", "lost" or "missing".
const char *linkStateWord(LinkState link);

// Local time as 2026-12-17T04:23:58.123+01:00 (milliseconds truncated), in
// the time zone the process runs in (TZ).
std::string formatTimestamp(std::chrono::system_clock::time_point time);

// The shortest decimal text that reads back as the same double ("5", "0.1",
// "12.345678901234567"); "" for NaN and infinities.
std::string formatReal(double value);

}  // namespace readings

#endif
