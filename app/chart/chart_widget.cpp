#include "chart_widget.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "axis_scale.h"

namespace chart {

namespace {

// One hue per quantity, so that a line tells what it is at a glance: the
// voltage blue, its setpoint violet, the current red, its setpoint orange.
// Another unit's trace takes a darker or lighter shade of the same hue.
// The marks have colours no line has.
const char *const kQuantityColours[kQuantityCount] = {"#1f5fbf", "#d0312d", "#8a3fc7", "#e08a00"};
constexpr int kShades[] = {100, 150, 70, 200};

const char *const kQuantitySuffix[kQuantityCount] = {" V", " I", " V set", " I set"};

QColor colourOf(std::size_t quantity, std::size_t traceOrdinal) {
    const QColor hue(QLatin1String(kQuantityColours[quantity]));
    const int shade = kShades[traceOrdinal % std::size(kShades)];
    return shade >= 100 ? hue.darker(shade) : hue.lighter(100 * 100 / shade);
}

QPen penOf(std::size_t quantity, std::size_t traceOrdinal) {
    const bool setpoint = quantity >= static_cast<std::size_t>(Quantity::VoltageSet);
    QPen pen(colourOf(quantity, traceOrdinal));
    pen.setWidthF(setpoint ? 1.2 : 1.6);
    pen.setStyle(setpoint ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

// The trace's place among those held: its colours.
std::size_t ordinalOf(const TraceStore &store, std::uint32_t trace) {
    const auto &traces = store.traces();
    for (std::size_t index = 0; index < traces.size(); ++index)
        if (traces[index].id == trace) return index;
    return 0;
}

struct Extent {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(const QList<QPointF> &points) {
        for (const QPointF &point : points) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    bool empty() const { return low > high; }
};

// Ticks every `step` from zero over [min, max]. Qt lays out an item per
// tick at once on a change of range, but only later on a change of step:
// range and step change while the ticks are fixed, so that no range is
// ever laid out at another range's much finer step, then a last change of
// range lays out the round ticks at once.
void showRange(QValueAxis *axis, double min, double max, double step) {
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setRange(min, std::nextafter(max, -std::numeric_limits<double>::infinity()));
    axis->setTickAnchor(0.0);
    axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(decimalsOf(step)) + QStringLiteral("f"));
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setRange(min, max);
}

// The axis over the values, its ticks on round values.
void fitAxis(QValueAxis *axis, const Extent &extent) {
    const AxisScale scale = extent.empty() ? axisScale(0.0, 1.0) : axisScale(extent.low, extent.high);
    showRange(axis, scale.min, scale.max, scale.step);
}

}  // namespace

ChartWidget::ChartWidget(QWidget *canvas) {
    auto *layout = canvas->layout() ? canvas->layout() : new QVBoxLayout(canvas);
    layout->setContentsMargins(0, 0, 0, 0);
    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(4, 4, 4, 4));
    view_ = new QChartView(chart_, canvas);
    view_->setObjectName(QStringLiteral("supplyChart"));
    view_->setRenderHint(QPainter::Antialiasing, true);
    view_->setMinimumSize(480, 220);
    layout->addWidget(view_);

    voltageAxis_ = new QValueAxis;
    voltageAxis_->setTitleText(QStringLiteral("Voltage (V)"));
    voltageAxis_->setLabelFormat(QStringLiteral("%.3f"));
    chart_->addAxis(voltageAxis_, Qt::AlignLeft);
    currentAxis_ = new QValueAxis;
    currentAxis_->setTitleText(QStringLiteral("Current (A)"));
    currentAxis_->setLabelFormat(QStringLiteral("%.3f"));
    chart_->addAxis(currentAxis_, Qt::AlignRight);

    const struct {
        const char *name;
        QScatterSeries::MarkerShape shape;
        const char *colour;
    } markStyles[] = {{"CV", QScatterSeries::MarkerShapeTriangle, "#1e9e3a"},
                      {"CC", QScatterSeries::MarkerShapeRectangle, "#c2179a"},
                      {"Trip", QScatterSeries::MarkerShapeStar, "#111111"}};
    for (std::size_t kind = 0; kind < markSeries_.size(); ++kind) {
        auto *series = new QScatterSeries;
        series->setName(QLatin1String(markStyles[kind].name));
        series->setMarkerShape(markStyles[kind].shape);
        series->setMarkerSize(15.0);
        series->setColor(QColor(QLatin1String(markStyles[kind].colour)));
        series->setBorderColor(Qt::white);
        markSeries_[kind] = series;
    }
    // Each mark also stands as a line across the plot at its time, so a
    // change is seen wherever the eye is.
    for (std::size_t kind = 0; kind < markLines_.size(); ++kind) {
        auto *series = new QLineSeries;
        QPen pen(QColor(QLatin1String(markStyles[kind].colour)));
        pen.setWidthF(1.0);
        pen.setStyle(Qt::DotLine);
        series->setPen(pen);
        markLines_[kind] = series;
    }
    raiseMarks();
    setTimeAxis(TimeAxis::Seconds);
}

// Series are drawn in the order they were added: the marks go (again) after
// every line, so that no line hides them.
void ChartWidget::raiseMarks() {
    const auto readd = [this](QAbstractSeries *series) {
        if (series->chart()) chart_->removeSeries(series);
        chart_->addSeries(series);
        if (timeAxisItem_) series->attachAxis(timeAxisItem_);
        series->attachAxis(voltageAxis_);
    };
    for (QLineSeries *series : markLines_) {
        readd(series);
        for (QLegendMarker *marker : chart_->legend()->markers(series)) marker->setVisible(false);
    }
    for (QScatterSeries *series : markSeries_) readd(series);
}

void ChartWidget::attach(QAbstractSeries *series, QValueAxis *yAxis) {
    series->attachAxis(timeAxisItem_);
    series->attachAxis(yAxis);
}

void ChartWidget::setTimeAxis(TimeAxis axis) {
    if (timeAxisItem_ && axis == timeAxis_) return;
    QAbstractAxis *replacement = nullptr;
    if (axis == TimeAxis::Clock) {
        auto *clock = new QDateTimeAxis;
        clock->setFormat(QStringLiteral("hh:mm:ss"));
        clock->setTitleText(QStringLiteral("Time of day"));
        replacement = clock;
    } else {
        auto *seconds = new QValueAxis;
        seconds->setLabelFormat(QStringLiteral("%.0f"));
        seconds->setTitleText(QStringLiteral("Time (s)"));
        replacement = seconds;
    }
    if (timeAxisItem_) {
        chart_->removeAxis(timeAxisItem_);
        delete timeAxisItem_;
    }
    chart_->addAxis(replacement, Qt::AlignBottom);
    timeAxisItem_ = replacement;
    timeAxis_ = axis;
    for (QAbstractSeries *series : chart_->series()) series->attachAxis(replacement);
}

ViewSpan ChartWidget::span(double from, double to, double secondsOrigin) const {
    ViewSpan result;
    result.from = from;
    result.to = to;
    const double width = chart_->plotArea().width();
    result.columns = width >= 1.0 ? static_cast<int>(width) : 800;
    if (timeAxis_ == TimeAxis::Clock) {
        result.xOrigin = 0.0;
        result.xScale = 1000.0;  // milliseconds since the epoch
    } else {
        result.xOrigin = secondsOrigin;
        result.xScale = 1.0;
    }
    return result;
}

QLineSeries *ChartWidget::lineSeries(std::size_t quantity, std::size_t index) {
    std::vector<QLineSeries *> &pool = pools_[quantity];
    while (pool.size() <= index) {
        auto *series = new QLineSeries;
        chart_->addSeries(series);
        const bool voltage = quantity == static_cast<std::size_t>(Quantity::Voltage) ||
                             quantity == static_cast<std::size_t>(Quantity::VoltageSet);
        attach(series, voltage ? voltageAxis_ : currentAxis_);
        pool.push_back(series);
        raiseMarks();
    }
    return pool[index];
}

void ChartWidget::show(const DisplayData &data, const TraceStore &store, const ViewSpan &span) {
    // Each axis holds its measured values and its setpoints alike: a
    // setpoint off the chart would look like one the unit does not hold.
    std::array<Extent, kQuantityCount> extents;
    for (std::size_t quantity = 0; quantity < kQuantityCount; ++quantity) {
        const std::vector<Polyline> &lines = data.lines[quantity];
        std::uint32_t previousTrace = 0;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const Polyline &line = lines[index];
            QLineSeries *series = lineSeries(quantity, index);
            series->replace(line.points);
            const std::size_t ordinal = ordinalOf(store, line.trace);
            const Trace *trace = store.trace(line.trace);
            const QString name = QString::fromStdString(trace ? trace->label : std::string("Unit")) +
                                 QLatin1String(kQuantitySuffix[quantity]);
            if (series->name() != name) series->setName(name);
            const QPen pen = penOf(quantity, ordinal);
            if (series->pen() != pen) series->setPen(pen);
            // A reading between two gaps is a point, not a line.
            series->setPointsVisible(line.points.size() == 1);
            series->setVisible(true);
            // One legend entry per trace and quantity, however many gaps.
            const bool firstOfTrace = index == 0 || line.trace != previousTrace;
            for (QLegendMarker *marker : chart_->legend()->markers(series)) marker->setVisible(firstOfTrace);
            previousTrace = line.trace;
            extents[quantity].add(line.points);
        }
        for (std::size_t index = lines.size(); index < pools_[quantity].size(); ++index) {
            QLineSeries *unused = pools_[quantity][index];
            if (!unused->isVisible()) continue;
            unused->clear();
            unused->setVisible(false);
            for (QLegendMarker *marker : chart_->legend()->markers(unused)) marker->setVisible(false);
        }
    }
    auto measuredAndSet = [&extents](Quantity measured, Quantity set) {
        Extent both = extents[static_cast<std::size_t>(measured)];
        const Extent &setpoints = extents[static_cast<std::size_t>(set)];
        both.low = std::min(both.low, setpoints.low);
        both.high = std::max(both.high, setpoints.high);
        return both;
    };
    fitAxis(voltageAxis_, measuredAndSet(Quantity::Voltage, Quantity::VoltageSet));
    fitAxis(currentAxis_, measuredAndSet(Quantity::Current, Quantity::CurrentSet));

    double from = (span.from - span.xOrigin) * span.xScale;
    double to = (span.to - span.xOrigin) * span.xScale;
    if (to <= from) to = from + span.xScale;
    if (auto *clock = qobject_cast<QDateTimeAxis *>(timeAxisItem_)) {
        clock->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
    } else {
        // Ticks on round seconds, whatever the span's ends.
        showRange(static_cast<QValueAxis *>(timeAxisItem_), from, to, roundStep(to - from, 6));
    }
    showMarks(data, span);
}

void ChartWidget::showMarks(const DisplayData &data, const ViewSpan &span) {
    const double bottom = voltageAxis_->min();
    const double top = voltageAxis_->max();
    const double markHeight = top - (top - bottom) * 0.04;
    std::array<QList<QPointF>, 3> points;
    std::array<QList<QPointF>, 3> lines;
    for (const Mark &mark : data.marks) {
        const std::size_t kind = static_cast<std::size_t>(mark.kind);
        const double x = (mark.time - span.xOrigin) * span.xScale;
        points[kind].append(QPointF(x, markHeight));
        // Down, up and down again: the line series draws one vertical line
        // per mark, joined along the bottom edge, which the axis hides.
        lines[kind].append({QPointF(x, bottom), QPointF(x, top), QPointF(x, bottom)});
    }
    for (std::size_t kind = 0; kind < points.size(); ++kind) {
        markSeries_[kind]->replace(points[kind]);
        markLines_[kind]->replace(lines[kind]);
    }
}

}  // namespace chart
