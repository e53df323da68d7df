/*
 * A level that holds or moves linearly. start and hold set it, and at reads it for a given time.
 */
#include "ramp.h"

namespace sim {

void Ramp::hold(double level) {
    from_ = to_ = level;
    seconds_ = 0.0;
}

void Ramp::start(double from, double to, double startTime, double seconds) {
    from_ = from;
    to_ = to;
    startTime_ = startTime;
    seconds_ = seconds;
}

void Ramp::stopAt(double now) { hold(at(now)); }

double Ramp::at(double now) const {
    // Outside the span it is from_ before the start and to_ after. start(0, 10, 5, 2) gives 5 at
    // time 6.
    if (!runningAt(now)) return now < startTime_ ? from_ : to_;
    return from_ + (to_ - from_) * ((now - startTime_) / seconds_);
}

bool Ramp::runningAt(double now) const { return seconds_ > 0.0 && now >= startTime_ && now < startTime_ + seconds_; }

}  // namespace sim
