#include "point_values.h"

namespace chart {

double secondsSinceEpoch(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// To the microsecond: a double holds no finer time stamps of today's dates,
// and rounding there keeps a time on a whole millisecond on it.
std::chrono::system_clock::time_point timePointOf(double seconds) {
    return std::chrono::system_clock::time_point(std::chrono::microseconds(std::llround(seconds * 1e6)));
}

}  // namespace chart
