// How the supply writes numbers in its replies, and reads them.
#ifndef KORVATEP_SIM_NUMBER_FORMAT_H
#define KORVATEP_SIM_NUMBER_FORMAT_H

#include <string>
#include <string_view>

namespace sim {

std::string formatFixed(double value);     // "12.500": setpoints, readings, times
std::string formatShortest(double value);  // "33", "8.4": model names, dates, baud rates

// SCPI's decimal numeric form, the whole text: an optional sign, digits
// with an optional decimal point (at least one digit), an optional exponent
// ("E-3"). Nothing else: no "0x", no "inf", no blanks.
bool isDecimalNumber(std::string_view text);

// The value of a text in that form; false (and `value` untouched) for any
// other text.
bool readDecimal(std::string_view text, double &value);

}  // namespace sim

#endif
