/*
 * Turns a `SupplyReading` into a mode, trip bits and a shared CSV row. It also converts between
 * system-clock time points and seconds as a double.
 */
#include "supply_reading.h"

#include <cmath>

#include "register_words.h"

namespace chart {

namespace {
std::optional<double> optionalOf(double value) {
    return available(value) ? std::optional<double>(value) : std::nullopt;
}
}  // namespace

// A negative condition means the register was not read. Output off wins over any bits, and
// constant voltage is tested before constant current, so with both bits set the result is
// `ConstantVoltage`.
Regulation regulationOf(int condition, bool outputOn) {
    if (condition < 0) return Regulation::Unknown;
    if (!outputOn) return Regulation::Off;
    const auto bits = static_cast<unsigned>(condition);
    if (bits & readings::protectionBit::constantVoltage) return Regulation::ConstantVoltage;
    if (bits & readings::protectionBit::constantCurrent) return Regulation::ConstantCurrent;
    return Regulation::Unknown;
}

// Clears the two mode bits and keeps the low eight bits; an unread condition gives 0.
unsigned tripBitsOf(int condition) {
    if (condition < 0) return 0;
    return static_cast<unsigned>(condition) &
           ~(readings::protectionBit::constantVoltage | readings::protectionBit::constantCurrent) & 0xFFu;
}

readings::ReadingRow toReadingRow(const SupplyReading &reading) {
    readings::ReadingRow row;
    row.time = timePointOf(reading.time);
    row.unit = reading.unit;
    // NaN becomes `nullopt`, so the row leaves the value empty.
    row.voltage = optionalOf(reading.voltage);
    row.current = optionalOf(reading.current);
    row.voltageSet = optionalOf(reading.voltageSet);
    row.currentSet = optionalOf(reading.currentSet);
    // Mode and protection are filled only when the register was read.
    if (reading.condition >= 0) {
        const auto condition = static_cast<unsigned>(reading.condition);
        row.mode = readings::regulationMode(condition, reading.outputOn);
        row.protection = readings::protectionTrips(condition);
    }
    row.link = reading.link;
    return row;
}

double secondsSinceEpoch(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// To the microsecond: a double holds no finer time stamps of today's dates,
// and rounding there keeps a time on a whole millisecond on it.
std::chrono::system_clock::time_point timePointOf(double seconds) {
    // Example: 12.3456789 s is 12345678.9 µs, which rounds to 12345679 µs.
    return std::chrono::system_clock::time_point(std::chrono::microseconds(std::llround(seconds * 1e6)));
}

}  // namespace chart
