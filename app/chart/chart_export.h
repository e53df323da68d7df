// Saving what the chart holds: the readings as the shared readings CSV, and
// the chart as a PNG picture.
#ifndef QARNEL_CHART_CHART_EXPORT_H
#define QARNEL_CHART_CHART_EXPORT_H

#include <string>

#include "trace_store.h"

class QWidget;

namespace chart {

// Every held reading, oldest first, with the header line. On failure
// returns false with the reason in `error`.
bool saveReadingsCsv(const TraceStore &store, const std::string &path, std::string &error);

// A picture of `widget` as it is drawn now.
bool savePicture(QWidget *widget, const std::string &path, std::string &error);

}  // namespace chart

#endif
