// SCPI error numbers the supply reports, with their standard texts, and the
// bounded error queue they go into.
#ifndef KORVATEP_SIM_SCPI_ERROR_H
#define KORVATEP_SIM_SCPI_ERROR_H

#include <cstddef>
#include <deque>
#include <string>

namespace sim {

enum class ScpiError : int {
    None = 0,
    SyntaxError = -102,
    DataTypeError = -104,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    NumericDataError = -120,
    UndefinedHeader = -113,
    HeaderSuffixOutOfRange = -114,
    CommandProtected = -203,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    IllegalParameterValue = -224,
    HardwareMissing = -241,
    StateNotSaved = -300,  // device-specific: the state file could not be written
    QueueOverflow = -350,
    InputBufferOverrun = -363,
};

const char *scpiErrorText(ScpiError error);

// The standard event status bit an error sets, by its class (IEEE 488.2).
unsigned standardEventBitFor(ScpiError error);

// `<code>,"<text>"`, or 0,"No error" for ScpiError::None.
std::string formatErrorEntry(ScpiError error);

// Oldest first. When full, the newest entry is replaced by -350, so the
// queue never grows past its capacity and the client learns it lost errors.
class ErrorQueue {
public:
    static constexpr std::size_t capacity = 16;

    void push(ScpiError error);
    ScpiError pop();  // ScpiError::None when empty
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

private:
    std::deque<ScpiError> entries_;
};

}  // namespace sim

#endif
