// Chart axes read at a glance: ticks on round values, zero as the lower
// bound for values that are all at or above it, every value within.
#include <gtest/gtest.h>

#include <cmath>

#include "axis_scale.h"

namespace {

bool isRound(double step) {
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    for (double round : {1.0, 2.0, 5.0})
        if (std::fabs(mantissa - round) < 1e-9) return true;
    return false;
}

bool onTick(double value, double step) { return std::fabs(value / step - std::round(value / step)) < 1e-9; }

TEST(AxisScale, TicksAreRoundBoundsLieOnTicksAndHoldEveryValue) {
    struct Row {
        double low, high;
        double min, max, step;
        int decimals;
    };
    const Row rows[] = {
        {0.0, 10.0, 0.0, 12.0, 2.0, 0},         // a setpoint on the top tick gets room above it
        {4.2, 17.968, 0.0, 20.0, 5.0, 0},       // all at or above zero: from zero
        {-0.856, 13.262, -5.0, 15.0, 5.0, 0},   // below zero: from a round value below
        {0.24, 0.2503, 0.0, 0.3, 0.1, 1},       // small currents
        {2.5, 2.5, 0.0, 3.0, 0.5, 1},           // a flat line has room above it
        {0.0, 33.0, 0.0, 40.0, 10.0, 0},        // a 33 A limit over a small load current
        {0.0, 0.0, 0.0, 0.12, 0.02, 2},         // nothing but zero
        {0.001, 0.0042, 0.0, 0.005, 0.001, 3},  // millivolts
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.low << " to " << row.high);
        const chart::AxisScale scale = chart::axisScale(row.low, row.high);
        EXPECT_NEAR(scale.min, row.min, 1e-12);
        EXPECT_NEAR(scale.max, row.max, 1e-12);
        EXPECT_NEAR(scale.step, row.step, 1e-12);
        EXPECT_EQ(scale.decimals, row.decimals);
        EXPECT_TRUE(isRound(scale.step));
        EXPECT_TRUE(onTick(scale.min, scale.step) && onTick(scale.max, scale.step));
        EXPECT_LE(scale.min, row.low);
        EXPECT_GT(scale.max, row.high);
    }
}

TEST(AxisScale, NothingToShowGivesAPlainScaleFromZero) {
    const chart::AxisScale scale = chart::axisScale(1.0, -1.0);
    EXPECT_EQ(scale.min, 0.0);
    EXPECT_EQ(scale.max, 1.0);
    EXPECT_TRUE(isRound(scale.step));
}

}  // namespace
