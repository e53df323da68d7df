// The chart with a full 24-hour buffer (864 000 readings, 10 a second):
// the cost of one reading appended, and of one redraw (decimation, the Qt
// Charts series, the picture) per reading held, so that a regression shows.
// Run on the offscreen platform: chart_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <cstdlib>

#include "chart_export.h"
#include "chart_widget.h"
#include "decimation.h"
#include "trace_store.h"

namespace {

using namespace chart;

constexpr double kStart = 1'700'000'000.0;
constexpr double kInterval = 0.1;  // 10 readings a second

// A day of a supply ramping and holding, with a failed reading now and then.
korvatep::units::UnitReading readingNumber(std::size_t i) {
    korvatep::units::UnitReading reading;
    reading.time = timePointOf(kStart + static_cast<double>(i) * kInterval);
    reading.unit = 1;
    const double phase = static_cast<double>(i % 36'000) / 36'000.0;
    if (i % 5'000 != 4'999) reading.voltage = 12.0 * phase + 0.001 * std::sin(static_cast<double>(i));
    reading.current = 0.5 + 0.2 * std::sin(static_cast<double>(i) * 0.001);
    reading.voltageSet = 12.0 * phase;
    reading.currentSet = 1.0;
    reading.condition = phase < 0.8 ? 1u : 2u;
    reading.outputOn = true;
    return reading;
}

const TraceStore &fullDay() {
    static TraceStore *store = [] {
        auto *filled = new TraceStore;
        filled->setRetention(0.0);
        for (std::size_t i = 0; i < kMaxPoints; ++i) filled->append(readingNumber(i));
        return filled;
    }();
    return *store;
}

ViewSpan wholeSpan(const TraceStore &store, int columns) {
    ViewSpan span;
    span.from = store.points().front().time;
    span.to = store.points().back().time;
    span.columns = columns;
    span.xOrigin = store.origin();
    return span;
}

// Appending to a full buffer: the oldest reading drops out for each new one.
void BM_AppendToFullDay(benchmark::State &state) {
    TraceStore store = fullDay();
    std::size_t i = kMaxPoints;
    for (auto _ : state) store.append(readingNumber(i++));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendToFullDay);

// Decimating the whole day to a plot 1200 pixels wide.
void BM_DecimateFullDay(benchmark::State &state) {
    const TraceStore &store = fullDay();
    for (auto _ : state) benchmark::DoNotOptimize(decimate(store, wholeSpan(store, 1200)));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(store.points().size()));
}
BENCHMARK(BM_DecimateFullDay)->Unit(benchmark::kMillisecond);

// Decimating the last hour of the day: the window most used live.
void BM_DecimateLastHour(benchmark::State &state) {
    const TraceStore &store = fullDay();
    ViewSpan span = wholeSpan(store, 1200);
    span.from = span.to - 3600.0;
    for (auto _ : state) benchmark::DoNotOptimize(decimate(store, span));
    state.SetItemsProcessed(state.iterations() * 36'000);
}
BENCHMARK(BM_DecimateLastHour)->Unit(benchmark::kMillisecond);

// One whole redraw of the day as the chart panel does it, picture included.
void BM_DrawFullDay(benchmark::State &state) {
    const TraceStore &store = fullDay();
    QWidget canvas;
    canvas.resize(1300, 520);
    ChartWidget widget(&canvas);
    canvas.show();
    QImage picture(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const ViewSpan span = widget.span(store.points().front().time, store.points().back().time, store.origin());
        widget.show(decimate(store, span), store, span);
        QPainter painter(&picture);
        widget.view()->render(&painter);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(store.points().size()));
}
BENCHMARK(BM_DrawFullDay)->Unit(benchmark::kMillisecond);

// Saving the whole day as CSV (to /dev/null): the cost the export holds the
// window for.
void BM_SaveFullDayCsv(benchmark::State &state) {
    const TraceStore &store = fullDay();
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(saveReadingsCsv(store, "/dev/null", error));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(store.points().size()));
}
BENCHMARK(BM_SaveFullDayCsv)->Unit(benchmark::kMillisecond)->Iterations(2);

// What the window waits for at most while the panel saves the day in the
// background: the copy of the readings, then one turn of 20 000 rows.
void BM_SaveFullDayCsvCopy(benchmark::State &state) {
    const TraceStore &store = fullDay();
    for (auto _ : state) {
        HeldReadingsExport writer(store, "/dev/null");
        benchmark::DoNotOptimize(writer.error());
    }
}
BENCHMARK(BM_SaveFullDayCsvCopy)->Unit(benchmark::kMillisecond);

void BM_SaveCsvOneTurn(benchmark::State &state) {
    HeldReadingsExport writer(fullDay(), "/dev/null");
    for (auto _ : state) benchmark::DoNotOptimize(writer.writeRows(20'000));
    state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_SaveCsvOneTurn)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
