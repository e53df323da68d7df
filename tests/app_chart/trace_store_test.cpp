// The readings the chart holds: bounded by the window length and the
// capacity, one trace per run of a unit, marks of mode changes and trips.
#include <gtest/gtest.h>

#include "register_words.h"
#include "trace_store.h"

using namespace chart;

namespace {

// A start time in the range of real clock values, so the point times are large numbers as in a
// live run; every reading's offset is added to it.
constexpr double kStart = 1'700'000'000.0;
constexpr int kCV = readings::protectionBit::constantVoltage;
constexpr int kCC = readings::protectionBit::constantCurrent;
constexpr int kOVP = readings::protectionBit::overVoltage;

// Builds one reading `seconds` after kStart; the defaults give unit 1 at 5 V in constant-voltage
// mode with the output on.
korvatep::units::UnitReading readingAt(double seconds, int unit = 1, double volts = 5.0, int condition = kCV) {
    korvatep::units::UnitReading reading;
    reading.time = timePointOf(kStart + seconds);
    reading.unit = unit;
    reading.voltage = volts;
    reading.current = 0.5;
    reading.voltageSet = 5.0;
    reading.currentSet = 1.0;
    reading.condition = static_cast<unsigned>(condition);
    reading.outputOn = true;
    return reading;
}

}  // namespace

TEST(TraceStore, TheWindowLengthBoundsThePointsHeld) {
    struct Case {
        double windowSeconds;
        std::size_t expectedPoints;
    };
    // At 0.1 s spacing over 200 s, a 60 s window keeps 139.9 to 199.9 s: 600 steps plus both ends,
    // 601 points. A 600 s window and a window of 0 both keep all 2000, so 0 sets no time bound.
    for (const Case &c : {Case{60.0, 601}, Case{600.0, 2000}, Case{0.0, 2000}}) {
        TraceStore store;
        store.setRetention(c.windowSeconds);
        for (int i = 0; i < 2000; ++i) store.append(readingAt(i * 0.1));  // 200 s at 10 readings/s
        EXPECT_EQ(store.points().size(), c.expectedPoints) << "window " << c.windowSeconds;
        // The newest point is kept whatever the window.
        EXPECT_DOUBLE_EQ(store.points().back().time, kStart + 199.9);
    }
}

TEST(TraceStore, ShorteningTheWindowDropsTheOlderPointsAtOnce) {
    TraceStore store;
    store.setRetention(0.0);
    for (int i = 0; i < 1200; ++i) store.append(readingAt(i * 1.0));
    // Shortening the window trims at once, without a new append: the last point is at 1199 s, so a
    // 60 s window keeps 1139 to 1199 s, which is 61 points.
    store.setRetention(60.0);
    EXPECT_EQ(store.points().size(), 61u);
    EXPECT_DOUBLE_EQ(store.points().front().time, kStart + 1139.0);
}

TEST(TraceStore, TheCapacityHoldsWhateverTheWindow) {
    // A capacity of 1000 with no time bound: of 5000 readings at 0.1 s, the last 1000 stay,
    // starting with reading 4000 at 400.0 s.
    TraceStore store(1000);
    store.setRetention(0.0);
    for (int i = 0; i < 5000; ++i) store.append(readingAt(i * 0.1));
    EXPECT_EQ(store.points().size(), 1000u);
    EXPECT_DOUBLE_EQ(store.points().front().time, kStart + 400.0);
    EXPECT_EQ(TraceStore().capacity(), kMaxPoints);
    // frontSequence counts readings from the first append, so the oldest point held is numbered
    // 4000 even after the earlier 4000 have been dropped.
    EXPECT_EQ(store.frontSequence(), 4000u);
}

TEST(TraceStore, AUnitChangeStartsANewLabelledTraceAndOldTracesGoWithTheirPoints) {
    TraceStore store;
    store.setRetention(100.0);
    // Unit 1 for 0 to 9 s, unit 2 for 10 to 19 s, then unit 1 again for 20 to 29 s: the return to
    // unit 1 gets a new trace labelled "#2" instead of reusing the first one.
    for (int i = 0; i < 10; ++i) store.append(readingAt(i, 1));
    for (int i = 10; i < 20; ++i) store.append(readingAt(i, 2));
    for (int i = 20; i < 30; ++i) store.append(readingAt(i, 1));
    ASSERT_EQ(store.traces().size(), 3u);
    EXPECT_EQ(store.traces()[0].label, "Unit 1");
    EXPECT_EQ(store.traces()[1].label, "Unit 2");
    EXPECT_EQ(store.traces()[2].label, "Unit 1 #2");
    EXPECT_EQ(store.points()[9].trace, store.traces()[0].id);
    EXPECT_EQ(store.points()[10].trace, store.traces()[1].id);
    EXPECT_EQ(store.latestUnit(), 1);

    // At 125 s a 100 s window keeps only points from 25 s on, so unit 1's first run (0 to 9 s) and
    // unit 2 (10 to 19 s) lose every point and their traces go as well; the later unit 1 run stays
    // with its label.
    store.append(readingAt(125.0, 1));  // unit 1's first run and unit 2 fall out of the window
    ASSERT_EQ(store.traces().size(), 1u);
    EXPECT_EQ(store.traces()[0].label, "Unit 1 #2");
    EXPECT_EQ(store.points().front().trace, store.traces()[0].id);
}

TEST(TraceStore, MarksChangesBetweenConstantVoltageAndCurrentAndNewTrips) {
    TraceStore store;
    store.append(readingAt(0, 1, 5.0, kCV));
    store.append(readingAt(1, 1, 5.0, kCV));
    store.append(readingAt(2, 1, 4.0, kCC));
    store.append(readingAt(3, 1, 4.0, kCC));
    korvatep::units::UnitReading off = readingAt(4, 1, 0.0, kOVP);
    off.outputOn = false;
    store.append(off);
    // Staying in CV adds no mark, the change from CV to CC adds one at 2 s, and the OVP trip at 4
    // s adds one Trip carrying the trip bits; the move from CC into the tripped state adds no mode
    // mark of its own.
    store.append(off);  // the same trip is marked once
    ASSERT_EQ(store.marks().size(), 2u);
    EXPECT_EQ(store.marks()[0].kind, MarkKind::ConstantCurrent);
    EXPECT_DOUBLE_EQ(store.marks()[0].time, kStart + 2.0);
    EXPECT_EQ(store.marks()[1].kind, MarkKind::Trip);
    EXPECT_EQ(store.marks()[1].trips, static_cast<unsigned>(kOVP));
    EXPECT_DOUBLE_EQ(store.marks()[1].time, kStart + 4.0);
}

TEST(TraceStore, ClearDropsEverythingAndTheNextReadingStartsANewTraceAndOrigin) {
    TraceStore store;
    for (int i = 0; i < 10; ++i) store.append(readingAt(i));
    const auto revision = store.revision();
    store.clear();
    EXPECT_TRUE(store.points().empty());
    EXPECT_TRUE(store.traces().empty());
    EXPECT_NE(store.revision(), revision);
    store.append(readingAt(50));
    // After clear, the origin comes from the first new reading (50 s) and not from the dropped
    // data, and trace numbering starts again at "Unit 1".
    EXPECT_DOUBLE_EQ(store.origin(), kStart + 50.0);
    ASSERT_EQ(store.traces().size(), 1u);
    EXPECT_EQ(store.traces()[0].label, "Unit 1");
}

TEST(TraceStore, AClockSetBackKeepsThePointsInTimeOrder) {
    TraceStore store;
    store.append(readingAt(10));
    // A reading earlier than the last point is held at the last point's time, so both points sit
    // at 10 s: the first index at or after 10 s is 0, and the first at or after 11 s is the end,
    // 2.
    store.append(readingAt(5));
    ASSERT_EQ(store.points().size(), 2u);
    EXPECT_DOUBLE_EQ(store.points()[1].time, kStart + 10.0);
    EXPECT_EQ(store.firstIndexAtOrAfter(kStart + 10.0), 0u);
    EXPECT_EQ(store.firstIndexAtOrAfter(kStart + 11.0), 2u);
}

TEST(TraceStore, KeepsEveryValueAtFullPrecisionAndGivesTheRowBack) {
    TraceStore store;
    korvatep::units::UnitReading reading = readingAt(0.123, 3, 12.345678901234567);
    reading.current = std::nullopt;
    reading.link = korvatep::units::LinkState::Timeout;
    store.append(reading);
    // reading() is given the unit of the point's trace to build the full reading back.
    const korvatep::units::UnitReading back = store.points().front().reading(store.traces().front().unit);
    // Exact equality, not EXPECT_DOUBLE_EQ, so that any rounding of the 17-digit value fails the
    // test.
    EXPECT_EQ(back.voltage, 12.345678901234567);
    // An absent current stays absent and does not turn into 0.
    EXPECT_FALSE(back.current);
    EXPECT_EQ(back.unit, 3);
    EXPECT_EQ(back.condition, static_cast<unsigned>(kCV));
    EXPECT_EQ(back.link, korvatep::units::LinkState::Timeout);
}
