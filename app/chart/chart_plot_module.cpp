// The entry point of libqarnel-chart.so, the chart's drawing module: the
// only symbol it exports.
#include <type_traits>

#include "chart_widget.h"

extern "C" chart::ChartPlot *qarnel_chart_plot_create(QWidget *canvas) { return new chart::ChartWidget(canvas); }

static_assert(std::is_same_v<decltype(qarnel_chart_plot_create), ChartPlotFactory>);
