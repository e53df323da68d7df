// Numbers on the command line in SCPI's decimal form only: digits with an
// optional sign, point and exponent. Hexadecimal (0x10), inf and nan, which
// a general number parser would take, are usage errors.
#ifndef KORVATEP_TOOL_NUMBER_TEXT_H
#define KORVATEP_TOOL_NUMBER_TEXT_H

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace tool {

// The value of a decimal number text; nullopt for anything else.
std::optional<double> decimalNumber(const std::string &text);

// A number for messages, at the precision it was given: twelve significant
// digits at most, so that a product of two given numbers does not show the
// noise of binary arithmetic (10800 * 0.0003 as 3.24, not 3.2399999999999998).
std::string numberText(double value);

// Validators: a decimal number; a decimal number above zero (seconds); a
// whole number of at least 1 (a count).
const CLI::Validator &decimal();
const CLI::Validator &positiveDecimal();
const CLI::Validator &positiveCount();

}  // namespace tool

#endif
