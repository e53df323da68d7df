// How the supply writes numbers in its replies.
#ifndef KORVATEP_SIM_NUMBER_FORMAT_H
#define KORVATEP_SIM_NUMBER_FORMAT_H

#include <string>

namespace sim {

std::string formatFixed(double value);     // "12.500": setpoints, readings, times
std::string formatShortest(double value);  // "33", "8.4": model names, dates, baud rates

}  // namespace sim

#endif
