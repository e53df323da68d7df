// Which of a client's lock events reach the log. A program that locks
// around every exchange (our driver does, many times a second when a panel
// polls over VXI-11) would bury the events that matter, so a client's lock
// taken is logged at most once a minute, and its release is logged when its
// taking was, or when the lock was held a second or more, with how long.
#ifndef KORVATEP_GATEWAY_LOCK_LOG_H
#define KORVATEP_GATEWAY_LOCK_LOG_H

#include <chrono>
#include <optional>

namespace gateway {

class LockLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kTakenAtMostEvery{60};
    static constexpr std::chrono::seconds kLongLock{1};

    // The lock was granted now: whether to log it.
    bool taken(Clock::time_point now) {
        takenAt_ = now;
        takeLogged_ = !lastTakeLogged_ || now - *lastTakeLogged_ >= kTakenAtMostEvery;
        if (takeLogged_) lastTakeLogged_ = now;
        return takeLogged_;
    }

    // The lock was released now: how long it was held, if that is logged.
    std::optional<Clock::duration> released(Clock::time_point now) const {
        const Clock::duration held = now - takenAt_;
        if (takeLogged_ || held >= kLongLock) return held;
        return std::nullopt;
    }

private:
    std::optional<Clock::time_point> lastTakeLogged_;
    Clock::time_point takenAt_{};
    bool takeLogged_ = false;
};

}  // namespace gateway

#endif
