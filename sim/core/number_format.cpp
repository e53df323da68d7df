#include "number_format.h"

#include <cstdio>

namespace sim {

std::string formatFixed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value + 0.0);  // no "-0.000"
    return text;
}

std::string formatShortest(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace sim
