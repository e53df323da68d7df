// The chart on Qt Charts: measured voltage (left axis) and current (right
// axis) against time, setpoints dashed, one hue per quantity, the marks of
// regulation-mode changes and trips along the top and across the plot. It draws what
// `decimate` gives, nothing more, so its cost does not grow with the
// readings held.
#ifndef QARNEL_CHART_CHART_WIDGET_H
#define QARNEL_CHART_CHART_WIDGET_H

#include <QChartView>
#include <QPointer>
#include <QString>

#include <array>
#include <vector>

#include "chart_plot.h"
#include "decimation.h"

class QAbstractAxis;
class QAbstractSeries;
class QChart;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QWidget;

namespace chart {

class ChartWidget final : public ChartPlot {
public:
    // Fills `canvas` with the chart; the canvas owns every widget made.
    explicit ChartWidget(QWidget *canvas);

    void setTimeAxis(TimeAxis axis) override;
    TimeAxis timeAxis() const override { return timeAxis_; }
    // The span and x mapping for showing [from, to] on the present plot.
    ViewSpan span(double from, double to, double secondsOrigin) const override;
    void show(const DisplayData &data, const TraceStore &store, const ViewSpan &span) override;

    QChartView *view() const override { return view_; }

private:
    QLineSeries *lineSeries(std::size_t quantity, std::size_t index);
    void attach(QAbstractSeries *series, QValueAxis *yAxis);
    void raiseMarks();
    void showMarks(const DisplayData &data, const ViewSpan &span);

    QPointer<QChartView> view_;
    QChart *chart_ = nullptr;
    QAbstractAxis *timeAxisItem_ = nullptr;
    QValueAxis *voltageAxis_ = nullptr;
    QValueAxis *currentAxis_ = nullptr;
    TimeAxis timeAxis_ = TimeAxis::Seconds;
    std::array<std::vector<QLineSeries *>, kQuantityCount> pools_;
    std::array<QScatterSeries *, 3> markSeries_{};
    std::array<QLineSeries *, 3> markLines_{};
};

}  // namespace chart

#endif
