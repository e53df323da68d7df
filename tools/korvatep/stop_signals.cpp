#include "stop_signals.h"

#include <cerrno>

#include <poll.h>

namespace tool {

namespace {

volatile sig_atomic_t stopSignal = 0;

void requestStop(int signal) { stopSignal = signal; }

}  // namespace

StopSignals::StopSignals() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    sigemptyset(&heldMask_);
    sigaddset(&heldMask_, SIGINT);
    sigaddset(&heldMask_, SIGTERM);
    sigprocmask(SIG_BLOCK, &heldMask_, &previousMask_);
}

StopSignals::~StopSignals() {
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

std::chrono::steady_clock::duration waitDuration(double seconds) {
    constexpr double longest = 1e9;
    const double held = seconds > longest ? longest : seconds > 0.0 ? seconds : 0.0;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(held));
}

bool StopSignals::stopRequested() const { return stopSignal != 0; }

bool StopSignals::waitUntil(std::chrono::steady_clock::time_point deadline) const {
    using namespace std::chrono;
    // The wait lets the held signals in (ppoll swaps the mask atomically, so
    // one that arrives just before the wait still ends it).
    sigset_t waitMask = previousMask_;
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    while (!stopRequested()) {
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds::zero()) break;
        const auto whole = duration_cast<seconds>(left);
        timespec timeout{static_cast<time_t>(whole.count()),
                         static_cast<long>(duration_cast<nanoseconds>(left - whole).count())};
        if (ppoll(nullptr, 0, &timeout, &waitMask) < 0 && errno != EINTR) break;
    }
    return stopRequested();
}

}  // namespace tool
