// When the gateway holds calls back after a silent instrument: an exchange
// that timed out after the instrument kept it waiting (not a time-out the
// transport reported at once) holds off the rest of that sequence for a
// moment, so that one silent unit costs one time-out per operator action,
// not one per call. Without I/O or a clock of its own: the gateway passes
// the times in, so tests can give any.
#ifndef QARNEL_SILENCE_GUARD_H
#define QARNEL_SILENCE_GUARD_H

#include <chrono>

#include "visatype.h"

class SilenceGuard {
public:
    using Clock = std::chrono::steady_clock;

    // A time-out that kept the call waiting this long means the instrument
    // is silent (a transport that fails at once is not).
    static constexpr Clock::duration kSilentAfter = std::chrono::seconds(1);
    // The rest of that sequence (its next calls follow within milliseconds)
    // is not sent; the next operator action or reading, later than this,
    // tries again.
    static constexpr Clock::duration kHoldOff = std::chrono::milliseconds(500);

    // An exchange ended with `status` after `took`, at `now`.
    void noteExchange(ViStatus status, Clock::duration took, Clock::time_point now);
    // An exchange asked for at `now` is held back.
    bool holdsOff(Clock::time_point now) const { return now < silentUntil_; }
    // The last exchange timed out on a silent instrument.
    bool lastWasSilent() const { return lastSilent_; }
    void reset() { *this = SilenceGuard{}; }

private:
    Clock::time_point silentUntil_{};
    bool lastSilent_ = false;
};

#endif
