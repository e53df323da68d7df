// The tool's exit statuses and the failures that lead to them.
#ifndef KORVATEP_TOOL_EXIT_STATUS_H
#define KORVATEP_TOOL_EXIT_STATUS_H

#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

enum ExitStatus {
    exitSuccess = 0,
    exitOtherFailure = 1,   // a file that cannot be written
    exitUsage = 2,          // wrong arguments or options; the usage is printed
    exitDriverFailure = 3,  // the driver or VISA failed: no connection, time-out, lost link
    exitUnitError = 4,      // the unit reported an error (refused a value, unit missing, a protection tripped)
    exitStopped = 5,        // a sweep or profile stopped on a stop request or a closed standard output
    exitTimeLimit = 6,      // a profile step's time limit passed before its condition was met
    exitOutputStillOn = 7,  // an output switched off at the end or at a stop still reads on, or cannot be read
};

// Wrong arguments that the argument parser cannot see (no resource given).
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A negative driver status; the message says what failed, in words.
struct DriverFailure : std::runtime_error {
    DriverFailure(const std::string &message, int driverStatus) : std::runtime_error(message), status(driverStatus) {}
    int status;
};

// One entry of the unit's error queue, its text without quotes or line end.
struct UnitError {
    int code;
    std::string text;
};

// The unit's error queue held entries after a command.
struct UnitRefused : std::runtime_error {
    explicit UnitRefused(std::vector<UnitError> entries)
        : std::runtime_error("the unit reported an error"), errors(std::move(entries)) {}
    std::vector<UnitError> errors;
};

// The unit is not what the command needs: absent from the chain, or its
// output tripped. The message says it in words.
struct UnitFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A sweep or profile that stopped before its end, after it had said where
// and why: the tool ends with `exitStatus`.
struct StopFailure : std::runtime_error {
    StopFailure(const std::string &message, int status) : std::runtime_error(message), exitStatus(status) {}
    int exitStatus;
};

struct OtherFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tool

#endif
