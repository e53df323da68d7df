/*
 * Turns a UnitReading into one CSV row. Each field is converted to text, and a missing value
 * becomes an empty field. The fields are appended after the local time stamp, each with a leading
 * comma, and the row ends in '\n'.
 */
#include "readings_csv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "register_words.h"

namespace readings {

namespace {

// An absent value and a non-finite one both end up as an empty field.
std::string optionalReal(const std::optional<double> &value) { return value ? formatReal(*value) : std::string(); }

}  // namespace

std::string readingsCsvHeader() {
    return "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link\n";
}

const char *linkStateWord(korvatep::units::LinkState link) {
    switch (link) {
    case korvatep::units::LinkState::Ok:
        return "ok";
    case korvatep::units::LinkState::Timeout:
        return "timeout";
    case korvatep::units::LinkState::Lost:
        return "lost";
    case korvatep::units::LinkState::Missing:
        return "missing";
    }
    // A value outside the enumerators also gives an empty field.
    return "";
}

std::string formatReal(double value) {
    if (!std::isfinite(value)) return "";
    char text[32];
    // to_chars with no format gives the shortest text that reads back as the same double. It
    // writes no terminator, so result.ptr marks the end.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor, not truncation, keeps the millisecond part between 0 and 999 before the epoch: -1 ms
    // gives -1 s and ".999".
    const auto sinceEpoch = floor<milliseconds>(time.time_since_epoch());
    const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const std::time_t whole = seconds.count();
    std::tm local{};
    localtime_r(&whole, &local);

    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is in seconds east of UTC. For example, -12600 becomes -210 minutes, printed as
    // "-03:30" using the magnitude from labs.
    const long offsetMinutes = local.tm_gmtoff / 60;
    char rest[40];
    std::snprintf(rest, sizeof rest, ".%03d%c%02ld:%02ld", static_cast<int>((sinceEpoch - seconds).count()),
                  offsetMinutes < 0 ? '-' : '+', std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return std::string(date) + rest;
}

std::string regulationModeOf(const korvatep::units::UnitReading &reading) {
    // Both the condition register and the output state are required, and either one missing gives
    // an empty mode.
    if (!reading.condition || !reading.outputOn) return "";
    return regulationMode(*reading.condition, *reading.outputOn);
}

std::vector<std::string> protectionTripsOf(const korvatep::units::UnitReading &reading) {
    if (!reading.condition) return {};
    return protectionTrips(*reading.condition);
}

std::string formatReadingRow(const korvatep::units::UnitReading &reading) {
    std::string line = formatTimestamp(reading.time);
    // The field order must match readingsCsvHeader. The unit field comes first after the time.
    for (const std::string &field :
         {std::to_string(reading.unit), optionalReal(reading.voltage), optionalReal(reading.current),
          optionalReal(reading.voltageSet), optionalReal(reading.currentSet), regulationModeOf(reading),
          joinWords(protectionTripsOf(reading), "|"), std::string(linkStateWord(reading.link))}) {
        line += ',';
        line += field;
    }
    line += '\n';
    return line;
}

}  // namespace readings
