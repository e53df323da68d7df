// The four-digit code that unlocks the instrument's calibration store. It
// must match the instrument's own; it is taken from the environment variable
// KORVATEP_CAL_CODE when set and not empty, else the factory code. It is sent to the
// instrument and nowhere else: never printed or logged.
#ifndef KORVATEP_CALIBRATION_CODE_H
#define KORVATEP_CALIBRATION_CODE_H

#include <array>
#include <optional>

namespace korvatep {

inline constexpr const char *calibrationCodeVariable = "KORVATEP_CAL_CODE";
inline constexpr const char *factoryCalibrationCode = "7391";

using CalibrationCode = std::array<char, 5>;  // four digits and the NUL

// Empty when the variable holds anything but exactly four decimal digits.
std::optional<CalibrationCode> calibrationCode();

}  // namespace korvatep

#endif
