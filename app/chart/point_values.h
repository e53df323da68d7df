// How the chart's points hold a reading: each value a double, NaN when the
// reading did not hold it, and the time in seconds since the epoch.
#ifndef QARNEL_CHART_POINT_VALUES_H
#define QARNEL_CHART_POINT_VALUES_H

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace chart {

inline constexpr double kNotAvailable = std::numeric_limits<double>::quiet_NaN();

inline bool available(double value) { return !std::isnan(value); }

inline double pointValue(const std::optional<double> &value) { return value.value_or(kNotAvailable); }

inline std::optional<double> readingValue(double value) {
    return available(value) ? std::optional<double>(value) : std::nullopt;
}

double secondsSinceEpoch(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point timePointOf(double secondsSinceEpoch);

}  // namespace chart

#endif
