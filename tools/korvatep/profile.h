// A profile: plain text, one step per line, run top to bottom.
//
//   unit N                           the following steps address unit N
//                                    (1 to 31); before any, the run's own unit
//   set volt|curr|ovp VALUE          set a setpoint (volts, amps)
//   output on|off                    switch the output
//   ramp volt|curr TARGET SECONDS    ramp the setpoint, and wait while it runs
//   dwell SECONDS                    wait
//   wait volt|curr <|> VALUE [limit SECONDS]
//                                    wait until the measured value crosses VALUE
//   log                              write one row of readings now
//
// '#' starts a comment; blank lines are skipped. Numbers are decimal. While
// a step waits (ramp, dwell, wait) a row of readings is written every
// logging interval. Parsing does no I/O: the caller reads the file.
#ifndef KORVATEP_TOOL_PROFILE_H
#define KORVATEP_TOOL_PROFILE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tool {

enum class StepKind { Set, Output, Ramp, Dwell, Wait, Log };
enum class Quantity { Voltage, Current, OverVoltage };

struct Step {
    StepKind kind = StepKind::Log;
    std::string text;  // as written, for messages ("line 4: dwell 60")
    int unit = 0;      // the unit a `unit N` line named; 0: the run's own
    std::size_t number = 0;  // counted from 1: the step's (a profile), the point's (a sweep)
    Quantity quantity = Quantity::Voltage;
    double value = 0.0;            // set value, ramp target, wait threshold
    double seconds = 0.0;          // ramp duration, dwell time
    bool on = false;               // output
    bool below = true;             // wait: '<' (true) or '>'
    std::optional<double> limit;   // wait: seconds at most
    bool rowsWhileWaiting = true;  // ramp, dwell, wait: a row each interval
};

// The steps of `text`; throws UsageError "NAME:LINE: what is wrong" at the
// first line that is not a step.
std::vector<Step> parseProfile(const std::string &text, const std::string &name);

}  // namespace tool

#endif
