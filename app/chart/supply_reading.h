// One reading of the addressed unit as the chart and the data log keep it:
// what the measurement rotation knows at one moment, at full precision.
#ifndef QARNEL_CHART_SUPPLY_READING_H
#define QARNEL_CHART_SUPPLY_READING_H

#include <chrono>
#include <cmath>
#include <limits>

#include "readings_csv.h"

namespace chart {

inline constexpr double kNotAvailable = std::numeric_limits<double>::quiet_NaN();

inline bool available(double value) { return !std::isnan(value); }

struct SupplyReading {
    double time = 0.0;  // seconds since the epoch, system clock
    int unit = 1;
    double voltage = kNotAvailable, current = kNotAvailable;        // measured
    double voltageSet = kNotAvailable, currentSet = kNotAvailable;  // setpoints
    int condition = -1;                                             // protection condition register, -1 when not read
    bool outputOn = false;
    readings::LinkState link = readings::LinkState::Ok;
};

enum class Regulation { Unknown, Off, ConstantVoltage, ConstantCurrent };

// The regulation mode the condition register shows while the output is on.
Regulation regulationOf(int condition, bool outputOn);

// The protection bits that say a protection has tripped (not the mode bits).
unsigned tripBitsOf(int condition);

// The row of the shared readings CSV format.
readings::ReadingRow toReadingRow(const SupplyReading &reading);

double secondsSinceEpoch(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point timePointOf(double secondsSinceEpoch);

}  // namespace chart

#endif
