// What the chart draws of the held readings in a time span: for each
// quantity, lines at most two points per pixel column (the lowest and the
// highest reading of the column, in time order), broken wherever a reading
// was not available or the trace changes; the marks in the span; and the
// statistics of the newest trace in it. No Qt widgets, no I/O.
#ifndef QARNEL_CHART_DECIMATION_H
#define QARNEL_CHART_DECIMATION_H

#include <QList>
#include <QPointF>

#include <array>
#include <cstdint>
#include <vector>

#include "statistics.h"
#include "trace_store.h"

namespace chart {

// One unbroken line of one trace.
struct Polyline {
    std::uint32_t trace = 0;
    QList<QPointF> points;
};

struct ViewSpan {
    double from = 0.0, to = 0.0;  // seconds since the epoch
    int columns = 1;              // pixel columns of the plot
    // x = (time - xOrigin) * xScale: seconds from an origin, or milliseconds
    // since the epoch for a clock axis.
    double xOrigin = 0.0;
    double xScale = 1.0;
};

struct DisplayData {
    std::array<std::vector<Polyline>, kQuantityCount> lines;
    std::vector<Mark> marks;
    Statistics voltage, current;  // the newest trace's readings in the span
    std::size_t pointsInSpan = 0;
};

DisplayData decimate(const TraceStore &store, const ViewSpan &span);

}  // namespace chart

#endif
