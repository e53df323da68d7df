// Every unit's settings are read once in each run of rounds, and the turns
// spread evenly over the rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "settings_turns.h"

namespace {

using korvatep::units::SettingsTurns;

// For each case the test runs three full cycles of `every` rounds and expects each unit to be read
// exactly three times, with the per-round counts within one of each other. For 31 units every 4
// rounds that is 12 rounds and 93 reads, so 7 or 8 per round.
TEST(SettingsTurns, EachUnitOnceEveryFewRoundsTheRoundsAlike) {
    struct Case {
        std::size_t every, units;
    };
    for (const Case c : {Case{1, 3}, Case{4, 31}, Case{10, 31}, Case{8, 2}, Case{0, 5}}) {
        SettingsTurns turns(c.every);
        // The case with 0 is expected to behave like 1, so each cycle lasts at least one round.
        const std::size_t every = std::max<std::size_t>(c.every, 1);
        std::vector<int> reads(c.units, 0);
        std::vector<std::size_t> perRound;
        for (std::size_t round = 0; round < 3 * every; ++round) {
            turns.nextRound();
            std::size_t due = 0;
            for (std::size_t unit = 0; unit < c.units; ++unit) {
                if (!turns.due(unit)) continue;
                ++reads[unit];
                ++due;
            }
            perRound.push_back(due);
        }
        for (std::size_t unit = 0; unit < c.units; ++unit) EXPECT_EQ(reads[unit], 3) << c.every << " " << unit;
        const auto [fewest, most] = std::minmax_element(perRound.begin(), perRound.end());
        EXPECT_LE(*most - *fewest, 1u) << c.every << " rounds, " << c.units << " units";
    }
}

}  // namespace
