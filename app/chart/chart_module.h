// The chart's drawing module (libqarnel-chart.so, Qt Charts), loaded when
// the chart is first shown: beside the program in a build tree, in the
// private library directory (lib/korvatep) of an installed one. Until then
// neither the module nor Qt Charts is mapped.
#ifndef QARNEL_CHART_CHART_MODULE_H
#define QARNEL_CHART_CHART_MODULE_H

#include <memory>
#include <string>

#include "chart_plot.h"

namespace chart {

// A chart filling `canvas`; null, with the reason in `problem`, when the
// module cannot be found or loaded.
std::unique_ptr<ChartPlot> makeChartPlot(QWidget *canvas, std::string &problem);

// The module has been loaded in this process (it stays until the end).
bool chartModuleLoaded();

}  // namespace chart

#endif
