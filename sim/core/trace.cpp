#include "trace.h"

#include <chrono>
#include <string>
#include <cstdio>
#include <ctime>

namespace sim {

namespace {

std::string timeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// Control characters and bytes beyond ASCII are shown as \xNN so that a
// garbled line stays one readable trace line.
std::string printable(std::string_view text)
{
    std::string shown;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown;
}

}  // namespace

void Trace::received(std::string_view connection, std::string_view line)
{
    write(connection, " > ", line);
}

void Trace::sent(std::string_view connection, std::string_view reply)
{
    write(connection, " < ", reply);
}

void Trace::note(std::string_view connection, std::string_view event)
{
    write(connection, " - ", event);
}

void Trace::write(std::string_view connection, std::string_view arrow, std::string_view text)
{
    out_ << timeStamp() << ' ' << connection << arrow << printable(text) << std::endl;
}

}  // namespace sim
