/*
 * Reduces the held readings of a time span to what the chart draws. `decimate` walks the stored
 * points from the first one at or after `span.from` up to `span.to`. Where a full block summary
 * starts and fits in one column and one trace, `Decimator` adds that summary's extremes and skips
 * the block's points; otherwise it adds points one by one. One `LineBuilder` per quantity writes
 * each column's lowest and highest values into the open `Polyline`, which the builder holds by
 * reference into `data.lines`. Statistics are taken only from the newest trace, and the span's
 * marks are copied last.
 */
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

    // Example: readings 2.0, 3.5 and 1.0 at x 10, 11 and 12 in one column leave low (12, 1.0) and
    // high (11, 3.5). The flush then appends (11, 3.5) before (12, 1.0), in time order.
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
        // `!any_` covers a line reopened after a break within the same column, which must start a
        // fresh pair.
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
    // The caller has set `any_` only after opening a line, so `lines_.back()` is the open line. A
    // single reading, or equal extremes, appends only one point.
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

namespace {

class Decimator {
public:
    // At least one column. When `to` is not after `from`, `columnsPerSecond_` is 0 and every time
    // falls in column 0. With no traces held, `newestTrace_` is 0.
    Decimator(const TraceStore &store, const ViewSpan &span, DisplayData &data)
        : span_(span),
          data_(data),
          builders_{LineBuilder(data.lines[0]), LineBuilder(data.lines[1]), LineBuilder(data.lines[2]),
                    LineBuilder(data.lines[3])},
          columns_(std::max(span.columns, 1)),
          columnsPerSecond_(span.to > span.from ? columns_ / (span.to - span.from) : 0.0),
          newestTrace_(store.traces().empty() ? 0 : store.traces().back().id) {}

    // Example: from 100, to 110, 500 columns gives 50 columns per second. Time 103.21 maps to
    // column 160, and time 110 maps to 500, which is clamped to 499.
    int column(double time) const {
        return std::min(static_cast<int>((time - span_.from) * columnsPerSecond_), columns_ - 1);
    }
    double x(double time) const { return (time - span_.xOrigin) * span_.xScale; }

    void addPoint(const StoredPoint &point) {
        const int at = column(point.time);
        const double atX = x(point.time);
        for (std::size_t quantity = 0; quantity < kQuantityCount; ++quantity)
            builders_[quantity].add(point.trace, at, atX, point.values[quantity]);
        // Only the newest trace feeds the statistics, and `Statistics::add` skips NaN.
        if (point.trace == newestTrace_) {
            data_.voltage.add(point.value(Quantity::Voltage));
            data_.current.add(point.value(Quantity::Current));
        }
        ++data_.pointsInSpan;
    }

    // A block of one trace within one column adds what its points would:
    // its lowest and highest value per quantity, or a break where none was
    // available. False when it must be taken point by point.
    bool addBlock(const BlockSummary &block) {
        // A block reaching past `to` would add points outside the span, and a block spanning two
        // columns would put one column's extremes in another.
        if (!block.oneTrace || block.lastTime > span_.to) return false;
        const int at = column(block.firstTime);
        if (column(block.lastTime) != at) return false;
        for (std::size_t quantity = 0; quantity < kQuantityCount; ++quantity) {
            const std::uint32_t available = block.available[quantity];
            // A quantity available for only some of the block's points has breaks at positions the
            // summary does not keep.
            if (available != 0 && available != block.points) return false;
        }
        for (std::size_t quantity = 0; quantity < kQuantityCount; ++quantity) {
            LineBuilder &builder = builders_[quantity];
            // Unavailable throughout the block, the quantity breaks just as each NaN point would.
            if (block.available[quantity] == 0) {
                builder.breakLine();
                continue;
            }
            const auto &low = block.low[quantity];
            const auto &high = block.high[quantity];
            const bool lowFirst = low.time <= high.time;
            const auto &first = lowFirst ? low : high;
            const auto &second = lowFirst ? high : low;
            // Fed in time order, the builder merges both values with whatever the column already
            // holds.
            builder.add(block.trace, at, x(first.time), first.value);
            builder.add(block.trace, at, x(second.time), second.value);
        }
        if (block.trace == newestTrace_) {
            // The block's counts, sums and extremes stand in for adding its points one at a time.
            for (auto [quantity, statistics] :
                 {std::pair{Quantity::Voltage, &data_.voltage}, std::pair{Quantity::Current, &data_.current}}) {
                const auto index = static_cast<std::size_t>(quantity);
                statistics->add(block.available[index], block.sum[index], block.low[index].value,
                                block.high[index].value);
            }
        }
        data_.pointsInSpan += block.points;
        return true;
    }

    // Flushes each builder's last column so it is not lost.
    void finish() {
        for (LineBuilder &builder : builders_) builder.breakLine();
    }

private:
    const ViewSpan &span_;
    DisplayData &data_;
    std::array<LineBuilder, kQuantityCount> builders_;
    int columns_;
    double columnsPerSecond_;
    std::uint32_t newestTrace_;
};

}  // namespace

DisplayData decimate(const TraceStore &store, const ViewSpan &span) {
    DisplayData data;
    Decimator decimator(store, span, data);
    const auto &points = store.points();
    std::size_t i = store.firstIndexAtOrAfter(span.from);
    while (i < points.size() && points[i].time <= span.to) {
        // Non-null only where index `i` begins a full block.
        const BlockSummary *block = store.wholeBlockAt(i);
        if (block && decimator.addBlock(*block)) {
            i += block->points;
            continue;
        }
        decimator.addPoint(points[i]);
        ++i;
    }
    decimator.finish();

    // Only marks with `from` <= time <= `to` are kept.
    for (const Mark &mark : store.marks()) {
        if (mark.time >= span.from && mark.time <= span.to) data.marks.push_back(mark);
    }
    return data;
}

}  // namespace chart
