/*
 * Pure arithmetic over the times passed in, with no clock reads and no I/O.
 */
#include "poll_schedule.h"

#include <algorithm>

namespace exporter {

SteadyClock::time_point PollSchedule::nextPoll(SteadyClock::time_point started, SteadyClock::time_point now) const {
    return std::max(started + interval_, now);
}

SteadyClock::duration PollSchedule::reconnectDelay(int failures) const {
    const SteadyClock::duration longest = std::max<SteadyClock::duration>(interval_, maxReconnectDelay);
    SteadyClock::duration delay = interval_;
    // With a 1 s interval, failures 3 gives 2 s and then 4 s; a 10 s interval always gives 10 s.
    for (int i = 1; i < failures && delay < longest; ++i) delay *= 2;
    return std::min(delay, longest);
}

}  // namespace exporter
