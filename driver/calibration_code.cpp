/*
 * Uses the environment variable when it is set and not empty, else the factory code, and copies
 * four checked digits into a zeroed array whose fifth element stays the NUL.
 */
#include "calibration_code.h"

#include <cstdlib>
#include <cstring>

namespace korvatep {

std::optional<CalibrationCode> calibrationCode() {
    const char *configured = std::getenv(calibrationCodeVariable);
    const char *code = configured != nullptr && *configured != '\0' ? configured : factoryCalibrationCode;
    if (std::strlen(code) != 4) return std::nullopt;
    CalibrationCode result{};
    for (int i = 0; i < 4; ++i) {
        if (code[i] < '0' || code[i] > '9') return std::nullopt;
        result[i] = code[i];
    }
    return result;
}

}  // namespace korvatep
