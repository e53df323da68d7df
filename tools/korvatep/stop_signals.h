// Ctrl-C (SIGINT) and SIGTERM as a request to stop, seen only between
// readings: while held, the signals wait, so a row being read is always
// finished and written; the wait between rows ends at once on them.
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
    bool stopRequested() const;

private:
    sigset_t heldMask_;
    sigset_t previousMask_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

}  // namespace tool

#endif
