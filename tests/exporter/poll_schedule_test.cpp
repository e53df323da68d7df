// When a supply is polled and reconnected.
#include <gtest/gtest.h>

#include "poll_schedule.h"

using namespace exporter;
using namespace std::chrono_literals;

namespace {

const SteadyClock::time_point start{10s};

TEST(PollSchedule, PollsKeepTheirIntervalOrFollowAnOverrunAtOnce) {
    const PollSchedule schedule(1s);
    EXPECT_EQ(schedule.nextPoll(start, start + 30ms), start + 1s);
    EXPECT_EQ(schedule.nextPoll(start, start + 999ms), start + 1s);
    EXPECT_EQ(schedule.nextPoll(start, start + 1s), start + 1s);
    // A poll that took 2.5 s (a long chain on a slow link): the next starts
    // when it ended, once, without waiting for a later whole interval.
    EXPECT_EQ(schedule.nextPoll(start, start + 2500ms), start + 2500ms);
}

TEST(PollSchedule, ReconnectsBackOffToTheirLongestDelay) {
    const PollSchedule schedule(1s);
    const std::chrono::seconds expected[] = {1s, 1s, 2s, 4s, 8s, 8s, 8s};
    for (int failures = 0; failures < 7; ++failures) {
        EXPECT_EQ(schedule.reconnectDelay(failures), expected[failures]) << failures;
    }
    EXPECT_EQ(PollSchedule(30s).reconnectDelay(5), 30s);  // never more often than the polls
    EXPECT_EQ(PollSchedule(200ms).reconnectDelay(2), 400ms);
}

}  // namespace
