// The scale of a chart axis read at a glance: ticks on round values (1, 2
// or 5 times a power of ten) and zero as the lower bound when nothing shown
// is below it. No Qt, no I/O.
#ifndef QARNEL_CHART_AXIS_SCALE_H
#define QARNEL_CHART_AXIS_SCALE_H

#include <algorithm>
#include <cmath>

namespace chart {

struct AxisScale {
    double min = 0.0;
    double max = 1.0;
    double step = 0.2;  // between two ticks
    int decimals = 1;   // that the tick labels need
};

// The round step nearest above `span` / `intervals`.
inline double roundStep(double span, int intervals) {
    const double raw = span / intervals;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= raw * (1.0 - 1e-9)) return factor * power;
    return 10.0 * power;
}

inline int decimalsOf(double step) { return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9))); }

// An axis over [low, high] (low > high: nothing to show) with about
// `intervals` tick intervals, its bounds on ticks, and some room above a
// flat line so that it does not lie on the frame.
inline AxisScale axisScale(double low, double high, int intervals = 5) {
    if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high)) return {};
    if (low >= 0.0) low = 0.0;
    if (high - low < 1e-9 * std::max(1.0, std::fabs(high))) {
        const double room = std::max(std::fabs(high) * 0.1, 0.1);
        high += room;
        if (low < 0.0) low -= room;
    }
    AxisScale scale;
    scale.step = roundStep(high - low, intervals);
    scale.min = std::floor(low / scale.step + 1e-9) * scale.step;
    scale.max = std::ceil(high / scale.step - 1e-9) * scale.step;
    // A value on the top tick would lie on the frame: one step more.
    if (scale.max - high < scale.step * 0.02) scale.max += scale.step;
    if (scale.min == 0.0) scale.min = 0.0;  // never "-0"
    scale.decimals = decimalsOf(scale.step);
    return scale;
}

}  // namespace chart

#endif
