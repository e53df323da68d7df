// The program-message syntax: a line holds commands separated by ';', each a
// header (keywords joined by ':', the root keyword optionally followed by a
// unit number, a final '?' for a query) and its parameters.
#ifndef KORVATEP_SIM_SCPI_SYNTAX_H
#define KORVATEP_SIM_SCPI_SYNTAX_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi_error.h"

namespace sim {

struct CommandText {
    bool common = false;                // "*IDN", "*RST", ...
    bool absolute = false;              // began with ':', so not relative to the previous command
    std::vector<std::string> keywords;  // upper case; the root's unit number taken off
    std::optional<int> unitNumber;
    bool query = false;
    std::string parameters;  // trimmed
};

// ';' inside a quoted text does not separate. Empty commands are dropped.
std::vector<std::string_view> splitCommands(std::string_view line);

ScpiError parseCommand(std::string_view text, CommandText &command);

// Parameters are separated by ',' or blanks; quoted texts stay whole, quotes removed.
std::vector<std::string> splitParameters(std::string_view parameters);

// A text parameter: the whole parameter text, without enclosing quotes.
std::string textParameter(std::string_view parameters);

std::string_view trim(std::string_view text);

}  // namespace sim

#endif
