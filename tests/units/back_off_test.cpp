// The back-off while the instrument does not answer: 1, 2, 4, 8 and at most
// 16 s after each silent reading, none once it answers.
#include <gtest/gtest.h>

#include "back_off.h"

namespace {

using korvatep::units::BackOff;
using namespace std::chrono_literals;

TEST(BackOff, DoublesUpToSixteenSecondsAndAnAnswerEndsIt) {
    BackOff backOff;
    const BackOff::Clock::time_point start{};
    EXPECT_FALSE(backOff.holds(start));
    for (const auto wait : {1s, 2s, 4s, 8s, 16s, 16s}) {
        backOff.silent(start);
        EXPECT_TRUE(backOff.holds(start + wait - 1ms)) << wait.count();
        EXPECT_FALSE(backOff.holds(start + wait)) << wait.count();
    }
    backOff.answered();
    backOff.silent(start);
    EXPECT_FALSE(backOff.holds(start + 1s));
}

}  // namespace
