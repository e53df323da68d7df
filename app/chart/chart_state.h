// The chart's state for the run: the readings held, the statistics, the log,
// and the chart panel once it has been shown. Tests read it directly.
#ifndef QARNEL_CHART_CHART_STATE_H
#define QARNEL_CHART_CHART_STATE_H

#include <cstdint>
#include <memory>

#include "chart_plot.h"
#include "readings_log.h"
#include "statistics.h"
#include "trace_store.h"

namespace chart {

// Until the chart panel says otherwise: the panel file's own default.
inline constexpr double kDefaultWindowSeconds = 600.0;

struct ChartState {
    TraceStore store;
    ReadingsLog log;
    // Since the last reset of the statistics, for one unit: a reading of
    // another unit starts them afresh.
    Statistics sinceVoltage, sinceCurrent;
    int sinceUnit = 0;
    bool haveLatest = false;
    korvatep::units::UnitReading latest;
    // The measurement ticks since the last reading was recorded.
    int ticksSinceReading = 0;

    int panel = 0;                      // "Chart.uir", 0 until first shown
    std::unique_ptr<ChartPlot> widget;  // from the chart module, once shown
    bool paused = false;
    double pausedAt = 0.0;  // the newest time shown when paused
    bool docked = false;
    // What the chart shows now, so that an unchanged store is not redrawn.
    std::uint64_t drawnRevision = 0;
    int drawnColumns = 0;
    DisplayData shown;

    ChartState() { store.setRetention(kDefaultWindowSeconds); }
};

ChartState &chartState();

}  // namespace chart

#endif
