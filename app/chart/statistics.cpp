#include "statistics.h"

#include <algorithm>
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

std::size_t decimalsOf(const std::string &text) {
    const std::size_t point = text.find('.');
    return point == std::string::npos ? 0 : text.size() - point - 1;
}

// A mean has no resolution of its own: one decimal more than the readings
// it comes from show.
std::string formatMean(double value, const std::string &low, const std::string &high) {
    const int decimals = static_cast<int>(std::min<std::size_t>(std::max(decimalsOf(low), decimalsOf(high)) + 1, 9));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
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
    const std::string low = formatMeasured(statistics.minimum), high = formatMeasured(statistics.maximum);
    return "min " + low + "  max " + high + "  mean " + formatMean(statistics.mean(), low, high) + " " + unitSymbol;
}

}  // namespace chart
