/*
 * Turns command-line text into numbers and numbers back into short text, accepting only text that
 * first matches a strict regular expression. The three validators wrap these checks for CLI11.
 * Each is built once as a function-local static, so every call returns the same object.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

namespace tool {

std::optional<double> decimalNumber(const std::string &text) {
    static const std::regex form(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    if (!std::regex_match(text, form)) return std::nullopt;
    double value = 0.0;
    // std::from_chars does not accept a leading '+', so it is skipped; the regex match has already
    // ensured the text is not empty.
    const char *first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // A text such as 1e999 matches the form but is out of double range, so from_chars reports an
    // error and the result is nullopt.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", value);
    return text;
}

const CLI::Validator &decimal() {
    static const CLI::Validator validator(
        [](std::string &text) { return decimalNumber(text) ? std::string() : "not a decimal number: " + text; },
        "NUMBER");
    return validator;
}

const CLI::Validator &positiveDecimal() {
    static const CLI::Validator validator(
        [](std::string &text) {
            const std::optional<double> value = decimalNumber(text);
            return value && *value > 0.0 ? std::string() : "not a decimal number above 0: " + text;
        },
        "SECONDS");
    return validator;
}

const CLI::Validator &positiveCount() {
    static const CLI::Validator validator(
        [](std::string &text) {
            static const std::regex whole(R"(\+?0*[1-9]\d{0,17})");
            return std::regex_match(text, whole) ? std::string() : "not a whole number from 1 up: " + text;
        },
        "COUNT");
    return validator;
}

}  // namespace tool
