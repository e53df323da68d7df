// The event log of the services (the gateway, the exporter): each event
// once, one line on standard error with a time stamp
// ("2026-12-17T16:20:01.123Z link lost: ..."), so the systemd journal tells
// the story. The clock and the writer are passed in.
#ifndef QARNEL_EVENT_LOG_H
#define QARNEL_EVENT_LOG_H

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace events {

class EventLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Writer = std::function<void(std::string_view line)>;  // one whole line, with its '\n'

    EventLog(Clock clock, Writer writer);
    // The log of the program: the system clock, standard error.
    static EventLog toStandardError();

    void log(std::string_view event);

private:
    std::mutex mutex_;
    Clock clock_;
    Writer writer_;
};

// "2026-12-17T16:20:01.123Z": UTC with milliseconds.
std::string timeStamp(std::chrono::system_clock::time_point when);

}  // namespace events

#endif
