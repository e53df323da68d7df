// What the chart panel asks of the drawn chart. The drawing itself (Qt
// Charts) lives in a module of its own, libqarnel-chart.so, that the panel
// loads when the chart is first shown (chart_module.h), so that a panel
// that never shows the chart never maps Qt Charts.
#ifndef QARNEL_CHART_CHART_PLOT_H
#define QARNEL_CHART_CHART_PLOT_H

#include "decimation.h"
#include "trace_store.h"

class QWidget;

namespace chart {

enum class TimeAxis { Seconds, Clock };

class ChartPlot {
public:
    virtual ~ChartPlot() = default;

    virtual void setTimeAxis(TimeAxis axis) = 0;
    virtual TimeAxis timeAxis() const = 0;
    // The span and x mapping for showing [from, to] on the present plot.
    virtual ViewSpan span(double from, double to, double secondsOrigin) const = 0;
    virtual void show(const DisplayData &data, const TraceStore &store, const ViewSpan &span) = 0;
    // The chart's widget (a QChartView), for pictures; null once Qt has deleted it.
    virtual QWidget *view() const = 0;
    bool alive() const { return view() != nullptr; }
};

}  // namespace chart

// The module's one entry point: a chart filling `canvas`, which owns every
// widget made. The caller owns the returned object.
using ChartPlotFactory = chart::ChartPlot *(QWidget *canvas);
inline constexpr const char *kChartPlotFactoryName = "qarnel_chart_plot_create";

#endif
