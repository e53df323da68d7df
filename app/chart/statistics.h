// Minimum, maximum and mean of a run of values; values not available are
// left out.
#ifndef QARNEL_CHART_STATISTICS_H
#define QARNEL_CHART_STATISTICS_H

#include <cstdint>
#include <string>

namespace chart {

struct Statistics {
    std::uint64_t count = 0;
    double minimum = 0.0, maximum = 0.0, sum = 0.0;

    void add(double value);  // NaN is skipped
    // Adds `values` values with this sum, minimum and maximum at once.
    void add(std::uint64_t values, double valueSum, double low, double high);
    double mean() const { return count ? sum / static_cast<double>(count) : 0.0; }
};

// "min 4.998  max 5.002  mean 5.000 V", or "no readings".
std::string describe(const Statistics &statistics, const char *unitSymbol);

// A measured value with the unit's resolution and at least three decimals:
// the shortest text that reads back as the same number, padded to three
// decimals ("5.000", "0.2503", "12.34567").
std::string formatMeasured(double value);

}  // namespace chart

#endif
