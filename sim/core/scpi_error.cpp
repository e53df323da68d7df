/*
 * Gives each error its message text, its Standard Event Status bit and its reply form. ErrorQueue
 * keeps errors first in, first out up to capacity. pop hands back the oldest, and a push into a
 * full queue marks its newest slot instead of growing.
 */
#include "scpi_error.h"

#include "status_bits.h"

namespace sim {

const char *scpiErrorText(ScpiError error) {
    switch (error) {
    case ScpiError::None:
        return "No error";
    case ScpiError::SyntaxError:
        return "Syntax error";
    case ScpiError::DataTypeError:
        return "Data type error";
    case ScpiError::ParameterNotAllowed:
        return "Parameter not allowed";
    case ScpiError::MissingParameter:
        return "Missing parameter";
    case ScpiError::NumericDataError:
        return "Numeric data error";
    case ScpiError::UndefinedHeader:
        return "Undefined header";
    case ScpiError::HeaderSuffixOutOfRange:
        return "Header suffix out of range";
    case ScpiError::CommandProtected:
        return "Command protected";
    case ScpiError::SettingsConflict:
        return "Settings conflict";
    case ScpiError::DataOutOfRange:
        return "Data out of range";
    case ScpiError::IllegalParameterValue:
        return "Illegal parameter value";
    case ScpiError::HardwareMissing:
        return "Hardware missing";
    case ScpiError::StateNotSaved:
        return "Device-specific error;settings not saved to the state file";
    case ScpiError::QueueOverflow:
        return "Queue overflow";
    case ScpiError::InputBufferOverrun:
        return "Input buffer overrun";
    }
    return "Unknown error";
}

// The code's hundreds range picks the bit: -100 to -199 is a command error, down through -400 to
// -499 a query error. Codes outside these ranges, None among them, set no bit.
unsigned standardEventBitFor(ScpiError error) {
    const int code = static_cast<int>(error);
    if (code <= -100 && code > -200) return esr::commandError;
    if (code <= -200 && code > -300) return esr::executionError;
    if (code <= -300 && code > -400) return esr::deviceError;
    if (code <= -400 && code > -500) return esr::queryError;
    return 0;
}

// Written as the number, a comma and the quoted text.
std::string formatErrorEntry(ScpiError error) {
    return std::to_string(static_cast<int>(error)) + ",\"" + scpiErrorText(error) + "\"";
}

// When full, the newest entry becomes QueueOverflow and the new error is dropped. Further
// overflows keep that single marker.
void ErrorQueue::push(ScpiError error) {
    if (entries_.size() < capacity) {
        entries_.push_back(error);
    } else {
        entries_.back() = ScpiError::QueueOverflow;
    }
}

// An empty queue answers None, so reading it then gives "No error".
ScpiError ErrorQueue::pop() {
    if (entries_.empty()) return ScpiError::None;
    const ScpiError oldest = entries_.front();
    entries_.pop_front();
    return oldest;
}

}  // namespace sim
