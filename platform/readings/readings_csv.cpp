#include "readings_csv.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "register_words.h"

namespace readings {

namespace {

std::string optionalReal(const std::optional<double> &value) { return value ? formatReal(*value) : std::string(); }

}  // namespace

std::string readingsCsvHeader() {
    return "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link\n";
}

const char *linkStateWord(LinkState link) {
    switch (link) {
    case LinkState::Ok:
        return "ok";
    case LinkState::Timeout:
        return "timeout";
    case LinkState::Lost:
        return "lost";
    case LinkState::Missing:
        return "missing";
    }
    return "";
}

std::string formatReal(double value) {
    if (!std::isfinite(value)) return "";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string formatTimestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = floor<milliseconds>(time.time_since_epoch());
    const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const std::time_t whole = seconds.count();
    std::tm local{};
    localtime_r(&whole, &local);

    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    char rest[40];
    std::snprintf(rest, sizeof rest, ".%03d%c%02ld:%02ld", static_cast<int>((sinceEpoch - seconds).count()),
                  offsetMinutes < 0 ? '-' : '+', std::labs(offsetMinutes) / 60, std::labs(offsetMinutes) % 60);
    return std::string(date) + rest;
}

std::string formatReadingRow(const ReadingRow &row) {
    std::string line = formatTimestamp(row.time);
    for (const std::string &field : {std::to_string(row.unit), optionalReal(row.voltage), optionalReal(row.current),
                                     optionalReal(row.voltageSet), optionalReal(row.currentSet), row.mode,
                                     joinWords(row.protection, "|"), std::string(linkStateWord(row.link))}) {
        line += ',';
        line += field;
    }
    line += '\n';
    return line;
}

}  // namespace readings
