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

namespace chart {

namespace {

// Colours by trace, so that the traces of two units tell apart; voltage in
// cold, current in warm colours.
const char *const kVoltageColours[] = {"#1f5fbf", "#0e9aa7", "#6a3fb5", "#2e8b3a"};
const char *const kCurrentColours[] = {"#d0312d", "#e07b00", "#8c4a2f", "#c2379a"};

const char *const kQuantitySuffix[kQuantityCount] = {" V", " I", " V set", " I set"};

QColor colourOf(std::size_t quantity, std::size_t traceOrdinal) {
    const bool voltage = quantity == static_cast<std::size_t>(Quantity::Voltage) ||
                         quantity == static_cast<std::size_t>(Quantity::VoltageSet);
    const std::size_t slot = traceOrdinal % std::size(kVoltageColours);
    const char *name = voltage ? kVoltageColours[slot] : kCurrentColours[slot];
    return QColor(QLatin1String(name));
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

// The axis range around the values, with a margin so that a flat line does
// not lie on the frame.
void fitAxis(QValueAxis *axis, const Extent &extent) {
    if (extent.empty()) {
        axis->setRange(0.0, 1.0);
        return;
    }
    double margin = (extent.high - extent.low) * 0.05;
    if (margin <= 0.0) margin = std::max(std::fabs(extent.high) * 0.05, 0.05);
    axis->setRange(extent.low - margin, extent.high + margin);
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
    } markStyles[] = {{"CV", QScatterSeries::MarkerShapeTriangle, "#2e8b3a"},
                      {"CC", QScatterSeries::MarkerShapeRectangle, "#e07b00"},
                      {"Trip", QScatterSeries::MarkerShapeCircle, "#b00000"}};
    for (std::size_t kind = 0; kind < markSeries_.size(); ++kind) {
        auto *series = new QScatterSeries;
        series->setName(QLatin1String(markStyles[kind].name));
        series->setMarkerShape(markStyles[kind].shape);
        series->setMarkerSize(11.0);
        series->setColor(QColor(QLatin1String(markStyles[kind].colour)));
        series->setBorderColor(QColor(QLatin1String(markStyles[kind].colour)));
        chart_->addSeries(series);
        markSeries_[kind] = series;
    }
    setTimeAxis(TimeAxis::Seconds);
    for (QScatterSeries *series : markSeries_) series->attachAxis(voltageAxis_);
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
    }
    return pool[index];
}

void ChartWidget::show(const DisplayData &data, const TraceStore &store, const ViewSpan &span) {
    // The axes fit the measured values; the setpoints only while nothing
    // is measured (a current limit far above the load's current would
    // flatten the current's line).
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
    auto measuredOrSet = [&extents](Quantity measured, Quantity set) {
        const Extent &values = extents[static_cast<std::size_t>(measured)];
        return values.empty() ? extents[static_cast<std::size_t>(set)] : values;
    };
    fitAxis(voltageAxis_, measuredOrSet(Quantity::Voltage, Quantity::VoltageSet));
    fitAxis(currentAxis_, measuredOrSet(Quantity::Current, Quantity::CurrentSet));

    double from = (span.from - span.xOrigin) * span.xScale;
    double to = (span.to - span.xOrigin) * span.xScale;
    if (to <= from) to = from + span.xScale;
    if (auto *clock = qobject_cast<QDateTimeAxis *>(timeAxisItem_)) {
        clock->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from)),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(to)));
    } else {
        auto *seconds = static_cast<QValueAxis *>(timeAxisItem_);
        seconds->setRange(from, to);
        // Enough decimals that the ticks of a short span differ.
        const double width = to - from;
        seconds->setLabelFormat(width < 2.0    ? QStringLiteral("%.2f")
                                : width < 20.0 ? QStringLiteral("%.1f")
                                               : QStringLiteral("%.0f"));
    }
    showMarks(data, voltageAxis_->max() - (voltageAxis_->max() - voltageAxis_->min()) * 0.03, span);
}

void ChartWidget::showMarks(const DisplayData &data, double top, const ViewSpan &span) {
    std::array<QList<QPointF>, 3> points;
    for (const Mark &mark : data.marks)
        points[static_cast<std::size_t>(mark.kind)].append(QPointF((mark.time - span.xOrigin) * span.xScale, top));
    for (std::size_t kind = 0; kind < points.size(); ++kind) markSeries_[kind]->replace(points[kind]);
}

}  // namespace chart
