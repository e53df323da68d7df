// Polling that backs off while the instrument does not answer: after a
// reading that timed out the next one waits 1 s, then 2, 4, 8 and at most
// 16 s, so one time-out does not follow another; an answer ends it. The
// caller passes the times in.
#ifndef KORVATEP_UNITS_BACK_OFF_H
#define KORVATEP_UNITS_BACK_OFF_H

#include <algorithm>
#include <chrono>

namespace korvatep::units {

class BackOff {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kFirst = std::chrono::seconds(1);
    static constexpr Clock::duration kLongest = std::chrono::seconds(16);

    // A reading timed out at `now`: the next waits twice as long as before.
    void silent(Clock::time_point now) {
        wait_ = wait_ == Clock::duration::zero() ? kFirst : std::min(2 * wait_, kLongest);
        resumesAt_ = now + wait_;
    }
    // The instrument answered: the next wait starts again from the first.
    void answered() { wait_ = Clock::duration::zero(); }
    // Still waiting at `now`.
    bool holds(Clock::time_point now) const { return now < resumesAt_; }

private:
    Clock::duration wait_{};
    Clock::time_point resumesAt_{};
};

}  // namespace korvatep::units

#endif
