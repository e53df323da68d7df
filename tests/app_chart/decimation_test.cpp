// What the chart draws of the held readings: at most two points per pixel
// column, lines broken at gaps and at trace changes, and the statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "decimation.h"

using namespace chart;

namespace {

// A base time in seconds since the epoch; each reading is placed at an offset in seconds from it.
constexpr double kStart = 1'700'000'000.0;

// Voltage and current go through readingValue, so passing kNotAvailable gives a missing reading.
// The setpoints are fixed at 10 V and 2 A.
korvatep::units::UnitReading readingAt(double seconds, double volts, double amps, int unit = 1) {
    korvatep::units::UnitReading reading;
    reading.time = timePointOf(kStart + seconds);
    reading.unit = unit;
    reading.voltage = readingValue(volts);
    reading.current = readingValue(amps);
    reading.voltageSet = 10.0;
    reading.currentSet = 2.0;
    return reading;
}

// The span runs from the first held point's time to the last; xScale keeps its default.
ViewSpan spanOver(const TraceStore &store, int columns) {
    ViewSpan span;
    span.from = store.points().front().time;
    span.to = store.points().back().time;
    span.columns = columns;
    span.xOrigin = store.origin();
    return span;
}

const std::vector<Polyline> &linesOf(const DisplayData &data, Quantity quantity) {
    return data.lines[static_cast<std::size_t>(quantity)];
}

}  // namespace

TEST(Decimation, KeepsAtMostTwoPointsPerColumnWithTheLowestAndHighestReading) {
    TraceStore store;
    store.setRetention(0.0);
    const int count = 100'000;
    // 100 000 readings, plus the spike, drawn over 500 columns must give between 500 and 1000
    // points. Five plus the sine spans 4 to 6 over this many radians, so the low point comes out
    // near 4.
    for (int i = 0; i < count; ++i) store.append(readingAt(i * 0.1, 5.0 + std::sin(i * 0.01), 1.0));
    store.append(readingAt(count * 0.1, 9.5, 1.0));  // one spike at the end
    const DisplayData data = decimate(store, spanOver(store, 500));
    ASSERT_EQ(linesOf(data, Quantity::Voltage).size(), 1u);
    const QList<QPointF> &points = linesOf(data, Quantity::Voltage)[0].points;
    EXPECT_LE(points.size(), 1000);
    EXPECT_GE(points.size(), 500);
    const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                 [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    EXPECT_NEAR(low->y(), 4.0, 1e-6);
    EXPECT_DOUBLE_EQ(high->y(), 9.5);
    EXPECT_TRUE(
        std::is_sorted(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
    EXPECT_EQ(data.pointsInSpan, static_cast<std::size_t>(count + 1));
}

TEST(Decimation, AReadingNotAvailableBreaksTheLineOfItsQuantityOnly) {
    TraceStore store;
    // Reading 4 is missing. The voltage splits into readings 0–3 (4 points, ending at 5 + 3 = 8 V)
    // and 5–9 (starting at 10 V), while the current stays one line.
    for (int i = 0; i < 10; ++i) store.append(readingAt(i, i == 4 ? kNotAvailable : 5.0 + i, 1.0));
    const DisplayData data = decimate(store, spanOver(store, 800));
    const auto &voltage = linesOf(data, Quantity::Voltage);
    ASSERT_EQ(voltage.size(), 2u);
    EXPECT_EQ(voltage[0].points.size(), 4);
    EXPECT_EQ(voltage[0].points.back(), QPointF(3.0, 8.0));
    EXPECT_EQ(voltage[1].points.front(), QPointF(5.0, 10.0));
    EXPECT_EQ(linesOf(data, Quantity::Current).size(), 1u);
    for (const Polyline &line : voltage)
        for (const QPointF &point : line.points) EXPECT_NE(point.y(), 0.0) << "a gap is never drawn as zero";
}

TEST(Decimation, ATraceChangeBreaksEveryLineAndTheStatisticsAreTheNewestTraces) {
    TraceStore store;
    for (int i = 0; i < 5; ++i) store.append(readingAt(i, 5.0, 1.0, 1));
    // Readings 5–9 are unit 2 at 7 + i, which is 12 to 16 V with a mean of 14. The statistics use
    // only this newest trace.
    for (int i = 5; i < 10; ++i) store.append(readingAt(i, 7.0 + i, 3.0, 2));
    const DisplayData data = decimate(store, spanOver(store, 800));
    for (std::size_t quantity = 0; quantity < kQuantityCount; ++quantity) {
        ASSERT_EQ(data.lines[quantity].size(), 2u);
        EXPECT_NE(data.lines[quantity][0].trace, data.lines[quantity][1].trace);
    }
    EXPECT_EQ(data.voltage.count, 5u);
    EXPECT_DOUBLE_EQ(data.voltage.minimum, 12.0);
    EXPECT_DOUBLE_EQ(data.voltage.maximum, 16.0);
    EXPECT_DOUBLE_EQ(data.voltage.mean(), 14.0);
    EXPECT_DOUBLE_EQ(data.current.mean(), 3.0);
}

TEST(Decimation, TheSpanLimitsThePointsAndMarksAndMapsTimeToTheAxis) {
    TraceStore store;
    for (int i = 0; i < 100; ++i) store.append(readingAt(i, i, 1.0));
    ViewSpan span;
    span.from = kStart + 50.0;
    span.to = kStart + 59.0;
    // The span covers seconds 50 to 59 inclusive, so 10 of the 100 points. With xOrigin 0 and
    // xScale 1000, x is the absolute time in milliseconds.
    span.columns = 1000;
    span.xOrigin = 0.0;
    span.xScale = 1000.0;  // a clock axis: milliseconds since the epoch
    const DisplayData data = decimate(store, span);
    EXPECT_EQ(data.pointsInSpan, 10u);
    const QList<QPointF> &points = linesOf(data, Quantity::Voltage)[0].points;
    ASSERT_EQ(points.size(), 10);
    EXPECT_DOUBLE_EQ(points.front().x(), (kStart + 50.0) * 1000.0);
    EXPECT_DOUBLE_EQ(data.voltage.minimum, 50.0);
}

TEST(Statistics, MinimumMaximumAndMeanLeaveOutReadingsNotAvailable) {
    Statistics statistics;
    EXPECT_EQ(describe(statistics, "V"), "no readings");
    // The missing value is left out: count 3, mean (5 + 4.5 + 6.25) / 3 = 5.25.
    for (double value : {5.0, kNotAvailable, 4.5, 6.25}) statistics.add(value);
    EXPECT_EQ(statistics.count, 3u);
    EXPECT_EQ(describe(statistics, "V"), "min 4.500  max 6.250  mean 5.2500 V");
}

TEST(Statistics, MeasuredValuesShowTheUnitsResolutionWithAtLeastThreeDecimals) {
    struct Case {
        double value;
        const char *text;
    };
    // At least three decimals, more when the value has them; a missing value shows as "----".
    for (const Case &c : {Case{5.0, "5.000"}, Case{0.25, "0.250"}, Case{0.2503, "0.2503"}, Case{12.345678, "12.345678"},
                          Case{-1.5, "-1.500"}, Case{kNotAvailable, "----"}}) {
        EXPECT_EQ(formatMeasured(c.value), c.text) << c.value;
    }
}

namespace {

// The lines drawn, worked out the plain way, point by point: per quantity,
// an unbroken run of available readings of one trace is one line, holding
// per pixel column the lowest and highest reading in time order.
std::vector<Polyline> plainLines(const TraceStore &store, const ViewSpan &span, std::size_t quantity) {
    std::vector<Polyline> lines;
    // An index of -1 means no column is open. low and high keep the extreme points seen in the
    // current column.
    struct Column {
        int index = -1;
        QPointF low, high;
    } column;
    bool open = false;
    auto flush = [&] {
        if (column.index < 0) return;
        // The two extremes are appended in time order. If they are the same point, it is appended
        // only once.
        const bool lowFirst = column.low.x() <= column.high.x();
        lines.back().points.append(lowFirst ? column.low : column.high);
        if (column.low != column.high) lines.back().points.append(lowFirst ? column.high : column.low);
        column.index = -1;
    };
    for (const StoredPoint &point : store.points()) {
        if (point.time < span.from || point.time > span.to) continue;
        const double y = point.values[quantity];
        // A missing value or a change of trace closes the open line. A missing value also starts
        // no new line until an available reading comes.
        if (std::isnan(y) || (open && lines.back().trace != point.trace)) {
            flush();
            open = false;
            if (std::isnan(y)) continue;
        }
        if (!open) {
            lines.push_back({point.trace, {}});
            open = true;
        }
        // The column is clamped so that a point exactly at span.to falls into the last column. For
        // example, from 0 to 10 with 5 columns, time 10 gives 5, clamped to 4.
        const int index = std::min(static_cast<int>((point.time - span.from) * span.columns / (span.to - span.from)),
                                   span.columns - 1);
        const QPointF at((point.time - span.xOrigin) * span.xScale, y);
        if (index != column.index) {
            flush();
            column = {index, at, at};
        }
        // The strict comparisons keep the earliest of equal extremes.
        if (y < column.low.y()) column.low = at;
        if (y > column.high.y()) column.high = at;
    }
    flush();
    return lines;
}

}  // namespace

TEST(Decimation, TheSummariesOfWholeBlocksDrawExactlyWhatThePointsWould) {
    // A capacity of 50 000 keeps readings 20 000 to 69 999. The unit goes 1, 2, 1 across them, so
    // there are three traces.
    TraceStore store(50'000);
    store.setRetention(0.0);
    for (int i = 0; i < 70'000; ++i) {  // the capacity drops the first 20 000
        korvatep::units::UnitReading reading = readingAt(i * 0.1, 5.0 + std::sin(i * 0.013) + 0.01 * (i % 7),
                                                         1.0 + 0.001 * (i % 11), i < 40'000 || i > 55'000 ? 1 : 2);
        if (i % 997 < 3) reading.voltage = std::nullopt;               // short gaps
        if (i > 60'000 && i < 61'000) reading.current = std::nullopt;  // a long one
        if (i % 5'000 == 0) reading.voltageSet = 11.0;
        store.append(reading);
    }
    // Column counts from far fewer to far more columns than points. Each span must give the same
    // statistics and exactly the same points as the point-by-point reference.
    for (const int columns : {37, 400, 1200, 20'000}) {
        ViewSpan span = spanOver(store, columns);
        span.from += 123.4;  // not on a block boundary
        const DisplayData data = decimate(store, span);
        Statistics voltage;
        // Reference statistics: every point from span.from onward that belongs to the newest
        // trace.
        for (const StoredPoint &point : store.points())
            if (point.time >= span.from && point.trace == store.traces().back().id)
                voltage.add(point.value(Quantity::Voltage));
        EXPECT_EQ(data.voltage.count, voltage.count) << columns;
        EXPECT_NEAR(data.voltage.sum, voltage.sum, 1e-6) << columns;
        EXPECT_EQ(data.voltage.minimum, voltage.minimum) << columns;
        for (std::size_t quantity = 0; quantity < kQuantityCount; ++quantity) {
            const std::vector<Polyline> expected = plainLines(store, span, quantity);
            const std::vector<Polyline> &drawn = data.lines[quantity];
            ASSERT_EQ(drawn.size(), expected.size()) << columns << " columns, quantity " << quantity;
            for (std::size_t line = 0; line < expected.size(); ++line) {
                EXPECT_EQ(drawn[line].trace, expected[line].trace);
                ASSERT_EQ(drawn[line].points, expected[line].points) << columns << " columns, quantity " << quantity;
            }
        }
    }
}
