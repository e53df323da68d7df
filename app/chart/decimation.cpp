#include "decimation.h"

#include <algorithm>
#include <cmath>

namespace chart {

namespace {

// Builds the lines of one quantity: the lowest and highest value of each
// pixel column, a new line after every gap and at every new trace.
class LineBuilder {
public:
    explicit LineBuilder(std::vector<Polyline> &lines) : lines_(lines) {}

    void add(std::uint32_t trace, int column, double x, double y) {
        if (std::isnan(y)) {
            breakLine();
            return;
        }
        if (open_ && trace != trace_) breakLine();
        if (!open_) {
            lines_.push_back({trace, {}});
            open_ = true;
            trace_ = trace;
        }
        if (column != column_ || !any_) {
            flushColumn();
            column_ = column;
            low_ = high_ = QPointF(x, y);
            any_ = true;
            return;
        }
        if (y < low_.y()) low_ = QPointF(x, y);
        if (y > high_.y()) high_ = QPointF(x, y);
    }

    void breakLine() {
        flushColumn();
        open_ = false;
    }

private:
    void flushColumn() {
        if (!any_) return;
        QList<QPointF> &points = lines_.back().points;
        const bool lowFirst = low_.x() <= high_.x();
        points.append(lowFirst ? low_ : high_);
        if (low_ != high_) points.append(lowFirst ? high_ : low_);
        any_ = false;
    }

    std::vector<Polyline> &lines_;
    bool open_ = false;
    std::uint32_t trace_ = 0;
    bool any_ = false;
    int column_ = -1;
    QPointF low_, high_;
};

}  // namespace

DisplayData decimate(const TraceStore &store, const ViewSpan &span) {
    DisplayData data;
    std::array<LineBuilder, kQuantityCount> builders{LineBuilder(data.lines[0]), LineBuilder(data.lines[1]),
                                                    LineBuilder(data.lines[2]), LineBuilder(data.lines[3])};
    const int columns = std::max(span.columns, 1);
    const double width = span.to - span.from;
    const double columnsPerSecond = width > 0.0 ? columns / width : 0.0;
    const std::uint32_t newestTrace = store.traces().empty() ? 0 : store.traces().back().id;

    const auto &points = store.points();
    for (std::size_t i = store.firstIndexAtOrAfter(span.from); i < points.size(); ++i) {
        const StoredPoint &point = points[i];
        if (point.time > span.to) break;
        ++data.pointsInSpan;
        const int column = std::min(static_cast<int>((point.time - span.from) * columnsPerSecond), columns - 1);
        const double x = (point.time - span.xOrigin) * span.xScale;
        builders[0].add(point.trace, column, x, point.voltage);
        builders[1].add(point.trace, column, x, point.current);
        builders[2].add(point.trace, column, x, point.voltageSet);
        builders[3].add(point.trace, column, x, point.currentSet);
        if (point.trace == newestTrace) {
            data.voltage.add(point.voltage);
            data.current.add(point.current);
        }
    }
    for (LineBuilder &builder : builders) builder.breakLine();

    for (const Mark &mark : store.marks()) {
        if (mark.time >= span.from && mark.time <= span.to) data.marks.push_back(mark);
    }
    return data;
}

}  // namespace chart
