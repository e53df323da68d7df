/*
 * Builds one line per event from a time stamp, a space, the event text and a '\n', then hands it
 * to the writer. timeStamp renders the time in UTC with milliseconds.
 */
#include "event_log.h"

#include <cstdio>
#include <ctime>

namespace events {

EventLog::EventLog(Clock clock, Writer writer) : clock_(std::move(clock)), writer_(std::move(writer)) {}

EventLog EventLog::toStandardError() {
    return EventLog([] { return std::chrono::system_clock::now(); },
                    [](std::string_view line) {
                        std::fwrite(line.data(), 1, line.size(), stderr);
                        std::fflush(stderr);
                    });
}

void EventLog::log(std::string_view event) {
    // The lock covers both the clock read and the writer call, so lines from concurrent callers
    // reach the writer one whole line at a time and in time order.
    std::lock_guard lock(mutex_);
    std::string line = timeStamp(clock_());
    line += ' ';
    line += event;
    line += '\n';
    writer_(line);
}

std::string timeStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // The milliseconds are appended where strftime stopped. For example, 1500 ms after a whole
    // second gives ".500Z".
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}

}  // namespace events
