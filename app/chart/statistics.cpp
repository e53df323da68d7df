#include "statistics.h"

#include <cmath>
#include <cstdio>

#include "readings_csv.h"

namespace chart {

namespace {

// Pads a plain decimal text to at least three decimals; a text in exponent
// form is written out in fixed form first.
std::string withThreeDecimals(std::string text, double value) {
    if (text.find_first_of("eE") != std::string::npos) {
        char fixed[64];
        std::snprintf(fixed, sizeof fixed, "%.9f", value);
        text = fixed;
    }
    std::size_t point = text.find('.');
    if (point == std::string::npos) {
        text += '.';
        point = text.size() - 1;
    }
    while (text.size() - point - 1 < 3) text += '0';
    return text;
}

// A mean has no resolution of its own: seven significant digits.
std::string formatMean(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7g", value);
    return withThreeDecimals(text, value);
}

}  // namespace

void Statistics::add(double value) {
    if (std::isnan(value)) return;
    if (count == 0) {
        minimum = maximum = value;
    } else {
        minimum = std::fmin(minimum, value);
        maximum = std::fmax(maximum, value);
    }
    sum += value;
    ++count;
}

void Statistics::add(std::uint64_t values, double valueSum, double low, double high) {
    if (values == 0) return;
    minimum = count == 0 ? low : std::fmin(minimum, low);
    maximum = count == 0 ? high : std::fmax(maximum, high);
    sum += valueSum;
    count += values;
}

std::string formatMeasured(double value) {
    if (!std::isfinite(value)) return "----";
    return withThreeDecimals(readings::formatReal(value), value);
}

std::string describe(const Statistics &statistics, const char *unitSymbol) {
    if (statistics.count == 0) return "no readings";
    return "min " + formatMeasured(statistics.minimum) + "  max " + formatMeasured(statistics.maximum) + "  mean " +
           formatMean(statistics.mean()) + " " + unitSymbol;
}

}  // namespace chart
