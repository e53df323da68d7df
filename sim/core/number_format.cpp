/*
 * Writes reply numbers with std::to_chars, either fixed with three decimals or general with ten
 * significant digits. It also checks SCPI decimal text and reads it, refusing every other form
 * before strtod sees it.
 */
#include "number_format.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace sim {

// std::to_chars writes what printf's "%.3f" and "%.10g" write, without
// printf's cost.
std::string formatFixed(double value) {
    // The largest finite double has 309 integer digits, so with sign, point and three decimals 400
    // bytes always suffice.
    char text[400];  // the longest double in fixed notation, three decimals
    const auto result =
        std::to_chars(text, text + sizeof text, value + 0.0, std::chars_format::fixed, 3);  // no "-0.000"
    return std::string(text, result.ptr);
}

std::string formatShortest(double value) {
    char text[64];
    // General form drops trailing zeros, so 8.4 writes "8.4" and 33 writes "33".
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 10);
    return std::string(text, result.ptr);
}

bool isDecimalNumber(std::string_view text) {
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        return at - start;
    };
    // Examples: "+.5E-3" and "5." pass, ".", "1e" and "1e+" fail.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t mantissaDigits = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == text.size();
}

bool readDecimal(std::string_view text, double &value) {
    if (!isDecimalNumber(text)) return false;
    // The copy gives strtod a terminated string.
    const std::string whole(text);  // strtod needs the terminating zero
    value = std::strtod(whole.c_str(), nullptr);
    return true;
}

}  // namespace sim
