// Runs the steps of a profile or sweep on one unit, writing rows of
// readings, and always ends in a safe state: at the end, on Ctrl-C or
// SIGTERM, on a protection trip, on a lost link, on a refused value or on a
// step's time limit, the output is switched off (unless asked to leave it
// on) and the outcome says at which step and why.
#ifndef KORVATEP_TOOL_STEP_RUNNER_H
#define KORVATEP_TOOL_STEP_RUNNER_H

#include <cstddef>
#include <string>
#include <vector>

#include "profile.h"
#include "row_output.h"
#include "stop_signals.h"
#include "supply_session.h"

namespace tool {

struct RunSettings {
    double interval = 1.0;   // seconds between rows while a step waits (not scaled)
    double timeScale = 1.0;  // every duration of the steps is multiplied by it
    bool leaveOn = false;    // leave the output as the steps left it
};

enum class StopReason { End, Signal, Trip, LostLink, Refused, TimeLimit, OutputGone };

struct RunOutcome {
    StopReason reason = StopReason::End;
    std::size_t step = 0;  // index of the step it stopped at (steps.size() at the end)
    std::string why;       // in words
};

// Runs `steps` on `unit` of `supply`, then makes the output safe.
RunOutcome runSteps(SupplySession &supply, int unit, const std::vector<Step> &steps, RowOutput &rows,
                    const StopSignals &stop, const RunSettings &settings);

// Reports the outcome on standard error ("stopped at step 3 (line 7: ...):
// OVP tripped; output switched off") and throws StopFailure with the exit
// status for any stop but the end.
void finishRun(const RunOutcome &outcome, const std::vector<Step> &steps, const std::string &safeState);

}  // namespace tool

#endif
