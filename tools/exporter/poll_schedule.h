// When a supply's poller acts, without I/O: the caller passes the times in
// and says what happened.
#ifndef KORVATEP_EXPORTER_POLL_SCHEDULE_H
#define KORVATEP_EXPORTER_POLL_SCHEDULE_H

#include <chrono>

namespace exporter {

using SteadyClock = std::chrono::steady_clock;

class PollSchedule {
public:
    explicit PollSchedule(SteadyClock::duration interval) : interval_(interval) {}

    // The start of the poll after one that started at `started`: one
    // interval later, or at once (`now`) when that poll took longer (a slow
    // link, a long chain, a unit that timed out): the polls then follow the
    // time a poll really takes, one at a time, and never bunch to catch up.
    SteadyClock::time_point nextPoll(SteadyClock::time_point started, SteadyClock::time_point now) const;

    // How long to wait before opening the session again after `failures`
    // attempts in a row that found the supply lost or silent: one interval,
    // doubling, at most maxReconnectDelay (and never less than the interval).
    SteadyClock::duration reconnectDelay(int failures) const;

    static constexpr std::chrono::seconds maxReconnectDelay{8};

private:
    SteadyClock::duration interval_;
};

// A unit that leaves its queries unanswered while the link works (absent,
// or answering with nothing) is skipped for 1, 2, 4, ... at most 64 polls
// before it is asked again, so it does not fill its chain's error queue.
class UnitRetry {
public:
    // Whether to read the unit in this poll; counts a skipped poll.
    bool due();
    void answered();
    void missed();

    static constexpr int maxSkippedPolls = 64;

private:
    int penalty_ = 0;  // polls to skip after the next miss
    int skipLeft_ = 0;
};

}  // namespace exporter

#endif
