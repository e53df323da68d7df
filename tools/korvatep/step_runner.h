// Runs the steps of a profile or sweep, on one unit or on several, writing
// rows of readings, and always ends in a safe state: at the end, on a stop
// request, on a protection trip or a refusal on any unit of the run, on a
// lost link or on a step's time limit, every output of the run is switched
// off (unless asked to leave them on), in the reverse of the order they
// were switched on, and each is read back. The outcome says at which step
// and why, and ends with the output state as read back.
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
    bool leaveOn = false;    // leave the outputs as the steps left them
    bool lock = true;        // hold the session's exclusive lock for the run
};

enum class StopReason { End, Signal, Trip, LostLink, Refused, TimeLimit, OutputGone };

struct RunOutcome {
    StopReason reason = StopReason::End;
    std::size_t step = 0;   // index of the step it stopped at (steps.size() at the end)
    std::string why;        // in words
    std::string safeState;  // the outputs as read back, in words
    bool outputStillOn = false;  // an output is on, or could not be read back, after switching it off
};

// The units a run addresses: each step's unit (`unit` for the steps that
// name none), in the order of their first step.
std::vector<int> unitsOfRun(const std::vector<Step> &steps, int unit);

// Runs `steps` on `supply` (`unit` for the steps that name none), then
// makes the outputs safe. Throws DriverFailure, before any step, when the
// lock is held by another program.
RunOutcome runSteps(SupplySession &supply, int unit, const std::vector<Step> &steps, RowOutput &rows,
                    const StopSignals &stop, const RunSettings &settings);

// How a run's messages count: "profile" by "step", "sweep" by "point".
struct RunNames {
    const char *what;
    const char *counted;
};

// Reports the outcome on standard error ("stopped at step 3 (line 7: ...):
// OVP tripped; output switched off") and throws StopFailure with the exit
// status for any stop but the end, and for an output left on.
void finishRun(const RunOutcome &outcome, const std::vector<Step> &steps, const RunNames &names);

}  // namespace tool

#endif
