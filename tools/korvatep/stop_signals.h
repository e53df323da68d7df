// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal or ssh session) as
// a request to stop. The signals are held while the tool talks to the
// supply, so no exchange is cut in half; a held signal is still seen at
// once between two replies (stopRequested), and the wait between rows ends
// on it. The handlers go in before the session opens, so a signal sent
// during a slow open is a stop request too, never the end of the tool.
#ifndef KORVATEP_TOOL_STOP_SIGNALS_H
#define KORVATEP_TOOL_STOP_SIGNALS_H

#include <chrono>

#include <signal.h>

namespace tool {

// Seconds as a steady-clock duration, held to 0 .. 10^9 s (about 31
// years), so that no number a user gives overflows the clock.
std::chrono::steady_clock::duration waitDuration(double seconds);

class StopSignals {
public:
    StopSignals();   // installs the handlers and holds the signals
    ~StopSignals();  // restores the previous handlers and mask
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Waits until `deadline` unless a stop is or becomes requested; true
    // when a stop was requested.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;
    // A stop signal arrived, or is held and waiting to be delivered.
    bool stopRequested() const;

private:
    sigset_t heldMask_;
    sigset_t previousMask_;
    struct sigaction previous_[3] {};
};

// The words for a stop request in the tool's messages.
inline constexpr const char *stopRequestWords = "stop requested (Ctrl-C, SIGTERM or SIGHUP)";

}  // namespace tool

#endif
