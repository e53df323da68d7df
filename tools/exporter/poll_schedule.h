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

    // A unit found absent, or gone while polled, is not addressed again
    // until the next scan (its every query would leave "Hardware missing"
    // in the chain's one error queue, for another program to read). While
    // one is missing the chain is scanned again this long after the last
    // scan, at the next poll, so a unit that comes back is polled again.
    static constexpr std::chrono::minutes missingUnitRescan{5};

private:
    SteadyClock::duration interval_;
};

}  // namespace exporter

#endif
