#include "number_format.h"

#include <charconv>

namespace sim {

// std::to_chars writes what printf's "%.3f" and "%.10g" write, without
// printf's cost.
std::string formatFixed(double value) {
    char text[400];  // the longest double in fixed notation, three decimals
    const auto result =
        std::to_chars(text, text + sizeof text, value + 0.0, std::chars_format::fixed, 3);  // no "-0.000"
    return std::string(text, result.ptr);
}

std::string formatShortest(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
    return std::string(text, result.ptr);
}

}  // namespace sim
