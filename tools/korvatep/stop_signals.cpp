/*
 * Turns SIGINT, SIGTERM and SIGHUP into a stop request. The constructor installs one handler that
 * records the signal number and blocks the signals, so while the tool talks to the supply they
 * stay pending. stopRequested counts a signal as a stop either once it has been handled or while
 * it is still pending. waitUntil briefly unblocks the signals inside ppoll. The destructor
 * restores the old mask before the old handlers, so a pending signal released by the mask still
 * reaches this handler.
 */
#include "stop_signals.h"

#include <cerrno>

#include <poll.h>

namespace tool {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stopSignal = 0;

void requestStop(int signal) { stopSignal = signal; }

}  // namespace

StopSignals::StopSignals() {
    // The flag is shared by every instance, so a signal recorded under an earlier one must not
    // count as a new request.
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigemptyset(&heldMask_);
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        // Saved for all three signals, including a skipped SIGHUP, so the destructor's restore
        // loop reinstalls each one as it was.
        sigaction(stopSignals[i], nullptr, &previous_[i]);
        // Started under nohup, a hang-up is meant to pass unnoticed.
        if (previous_[i].sa_handler == SIG_IGN && stopSignals[i] == SIGHUP) continue;
        sigaction(stopSignals[i], &action, nullptr);
        sigaddset(&heldMask_, stopSignals[i]);
    }
    sigprocmask(SIG_BLOCK, &heldMask_, &previousMask_);
}

StopSignals::~StopSignals() {
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) sigaction(stopSignals[i], &previous_[i], nullptr);
}

std::chrono::steady_clock::duration waitDuration(double seconds) {
    constexpr double longest = 1e9;
    // A negative value or NaN fails both comparisons and becomes 0; 5e12 becomes 1e9.
    const double held = seconds > longest ? longest : seconds > 0.0 ? seconds : 0.0;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(held));
}

bool StopSignals::stopRequested() const {
    if (stopSignal != 0) return true;
    sigset_t pending;
    // A blocked signal is not delivered, so it can only be seen here, in the pending set.
    sigpending(&pending);
    for (const int signal : stopSignals) {
        if (sigismember(&pending, signal) == 1) return true;
    }
    return false;
}

bool StopSignals::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    using namespace std::chrono;
    // The wait lets the held signals in (ppoll swaps the mask atomically, so
    // one that arrives just before the wait still ends it).
    sigset_t waitMask = previousMask_;
    for (const int signal : stopSignals) sigdelset(&waitMask, signal);
    while (!stopRequested()) {
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds::zero()) break;
        const auto whole = duration_cast<seconds>(left);
        timespec timeout{static_cast<time_t>(whole.count()),
                         static_cast<long>(duration_cast<nanoseconds>(left - whole).count())};
        // A signal let in by waitMask runs the handler and ppoll fails with EINTR; the loop's
        // condition then sees the flag. Any other error ends the wait early.
        if (ppoll(nullptr, 0, &timeout, &waitMask) < 0 && errno != EINTR) break;
    }
    return stopRequested();
}

}  // namespace tool
