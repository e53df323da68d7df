#include "step_runner.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "commands.h"
#include "reading_sampler.h"
#include "register_words.h"

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;

// Ends the steps early; caught in runSteps.
struct Stopped {
    StopReason reason;
    std::string why;
};

Clock::duration scaled(double seconds, const RunSettings &settings) {
    return waitDuration(seconds * settings.timeScale);
}

using SetFunction = ViStatus (*)(ViSession, const ViChar[], ViReal64);
using RampFunction = ViStatus (*)(ViSession, const ViChar[], ViReal64, ViReal64);

struct QuantityRow {
    Quantity quantity;
    const char *name;
    SetFunction set;
    RampFunction ramp;  // null: no ramp
    std::optional<double> readings::ReadingRow::*measured;
};

constexpr QuantityRow quantityRows[] = {
    {Quantity::Voltage, "voltage", KORVATEP_GenerateDCVolt, KORVATEP_GenerateDCVRamp, &readings::ReadingRow::voltage},
    {Quantity::Current, "current", KORVATEP_GenerateDCCurr, KORVATEP_GenerateDCCRamp, &readings::ReadingRow::current},
    {Quantity::OverVoltage, "over-voltage protection", KORVATEP_ConfigOVP, nullptr, nullptr},
};

const QuantityRow &rowOf(Quantity quantity) {
    for (const QuantityRow &row : quantityRows) {
        if (row.quantity == quantity) return row;
    }
    return quantityRows[0];
}

class Runner {
public:
    Runner(SupplySession &supply, int unit, RowOutput &rows, const StopSignals &stop, const RunSettings &settings)
        : supply_(supply), unit_(unit), channel_(std::to_string(unit)), rows_(rows), stop_(stop), settings_(settings) {
        ViBoolean on = VI_FALSE;
        supply_.check(KORVATEP_OutStateQuery(supply_.handle(), channel_.c_str(), &on), "reading the output state");
        outputOn_ = on != VI_FALSE;
    }

    void run(const Step &step) {
        const QuantityRow &quantity = rowOf(step.quantity);
        switch (step.kind) {
        case StepKind::Set:
            supply_.check(quantity.set(supply_.handle(), channel_.c_str(), step.value),
                          std::string("setting the ") + quantity.name);
            settled("after the setting");
            break;
        case StepKind::Output:
            supply_.check(KORVATEP_OutState(supply_.handle(), channel_.c_str(), step.on), "switching the output");
            outputOn_ = step.on;
            settled("when the output was switched on");
            break;
        case StepKind::Ramp:
            supply_.check(
                quantity.ramp(supply_.handle(), channel_.c_str(), step.value, step.seconds * settings_.timeScale),
                std::string("ramping the ") + quantity.name);
            settled("when the ramp started");
            watch(Clock::now() + scaled(step.seconds, settings_), step.rowsWhileWaiting, nullptr);
            break;
        case StepKind::Dwell:
            watch(Clock::now() + scaled(step.seconds, settings_), step.rowsWhileWaiting, nullptr);
            break;
        case StepKind::Wait: {
            const auto crossed = [&](const readings::ReadingRow &row) {
                const std::optional<double> value = row.*quantity.measured;
                return value && (step.below ? *value < step.value : *value > step.value);
            };
            const Clock::time_point limit =
                step.limit ? Clock::now() + scaled(*step.limit, settings_) : Clock::time_point::max();
            if (!watch(limit, true, crossed)) {
                throw Stopped{StopReason::TimeLimit, "the " + std::string(quantity.name) + " did not cross " +
                                                         readings::formatReal(step.value) + " within the limit of " +
                                                         readings::formatReal(*step.limit * settings_.timeScale) +
                                                         " s"};
            }
            break;
        }
        case StepKind::Log:
            if (!rows_.write(readings::formatReadingRow(sample()))) throw Stopped{StopReason::OutputGone, ""};
            break;
        }
    }

private:
    // The chain refused nothing and no protection has tripped. The
    // protection bits stay set while the output is off after a trip, so
    // they tell of a trip only while the output is meant to be on.
    void settled(const std::string &when) {
        supply_.requireEmptyErrorQueue();
        if (outputOn_) requireNoTrip(supply_, unit_, when);
    }

    readings::ReadingRow sample() {
        Sample read = sampleReadings(supply_, unit_, std::chrono::system_clock::now());
        if (!read.otherErrors.empty()) throw UnitRefused(read.otherErrors);
        if (read.row.link != readings::LinkState::Ok) {
            if (!rows_.write(readings::formatReadingRow(read.row))) throw Stopped{StopReason::OutputGone, ""};
            throw Stopped{StopReason::LostLink,
                          std::string("the unit's link is ") + readings::linkStateWord(read.row.link)};
        }
        return read.row;
    }

    // Reads the unit every interval until `deadline` (false) or until
    // `done` holds for a reading (true), writing the rows when asked. A
    // trip, a lost link or a stop request ends it.
    bool watch(Clock::time_point deadline, bool writeRows,
               const std::function<bool(const readings::ReadingRow &)> &done) {
        const Clock::duration interval = waitDuration(settings_.interval);
        for (Clock::time_point next = Clock::now();; next += interval) {
            if (writeRows || done) {
                const readings::ReadingRow row = sample();
                if (writeRows && !rows_.write(readings::formatReadingRow(row)))
                    throw Stopped{StopReason::OutputGone, ""};
                if (outputOn_ && !row.protection.empty()) {
                    throw Stopped{StopReason::Trip, readings::joinWords(row.protection, " and ") + " tripped"};
                }
                if (outputOn_ && row.mode == "OFF") throw Stopped{StopReason::Trip, "the output switched off"};
                if (done && done(row)) return true;
            }
            if (next + interval >= deadline) {
                if (stop_.waitUntil(deadline)) throw Stopped{StopReason::Signal, "stop requested (Ctrl-C or SIGTERM)"};
                return false;
            }
            if (stop_.waitUntil(next + interval))
                throw Stopped{StopReason::Signal, "stop requested (Ctrl-C or SIGTERM)"};
        }
    }

    SupplySession &supply_;
    int unit_;
    std::string channel_;
    RowOutput &rows_;
    const StopSignals &stop_;
    const RunSettings &settings_;
    bool outputOn_ = false;
};

std::string unitErrorsText(const std::vector<UnitError> &errors) {
    std::string text = "the chain reported";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        text += (i ? "; " : " ") + std::to_string(errors[i].code) + " " + errors[i].text;
    }
    return text;
}

// Switches the output off, on a fresh session when the link was lost.
std::string makeSafe(SupplySession &supply, int unit, const RunSettings &settings, StopReason reason) {
    if (settings.leaveOn) return "output left as it was (--leave-on)";
    const std::string channel = std::to_string(unit);
    if (reason != StopReason::LostLink && KORVATEP_OutState(supply.handle(), channel.c_str(), VI_FALSE) >= 0) {
        return "output switched off";
    }
    try {
        SupplySession fresh(supply.resource(), unit, supply.timeout());
        fresh.check(KORVATEP_OutState(fresh.handle(), channel.c_str(), VI_FALSE), "switching the output off");
        return "output switched off";
    } catch (const DriverFailure &failure) {
        return std::string("could not switch the output off: ") + failure.what();
    }
}

int exitStatusOf(StopReason reason) {
    switch (reason) {
    case StopReason::End:
    case StopReason::OutputGone:
        return exitSuccess;
    case StopReason::Signal:
        return exitStopped;
    case StopReason::Trip:
    case StopReason::Refused:
        return exitUnitError;
    case StopReason::LostLink:
        return exitDriverFailure;
    case StopReason::TimeLimit:
        return exitTimeLimit;
    }
    return exitOtherFailure;
}

}  // namespace

RunOutcome runSteps(SupplySession &supply, int unit, const std::vector<Step> &steps, RowOutput &rows,
                    const StopSignals &stop, const RunSettings &settings) {
    RunOutcome outcome;
    std::optional<Runner> runner;
    try {
        runner.emplace(supply, unit, rows, stop, settings);
    } catch (const DriverFailure &failure) {
        outcome.reason = StopReason::LostLink;
        outcome.why = failure.what();
        outcome.why += "; " + makeSafe(supply, unit, settings, outcome.reason);
        return outcome;
    }
    for (outcome.step = 0; outcome.step < steps.size(); ++outcome.step) {
        try {
            if (stop.stopRequested()) throw Stopped{StopReason::Signal, "stop requested (Ctrl-C or SIGTERM)"};
            runner->run(steps[outcome.step]);
        } catch (const Stopped &stopped) {
            outcome.reason = stopped.reason;
            outcome.why = stopped.why;
        } catch (const UnitFailure &failure) {
            outcome.reason = StopReason::Trip;
            outcome.why = failure.what();
        } catch (const UnitRefused &refused) {
            outcome.reason = StopReason::Refused;
            outcome.why = unitErrorsText(refused.errors);
        } catch (const DriverFailure &failure) {
            outcome.reason = StopReason::LostLink;
            outcome.why = failure.what();
        }
        if (outcome.reason != StopReason::End) break;
    }
    outcome.why += (outcome.why.empty() ? "" : "; ") + makeSafe(supply, unit, settings, outcome.reason);
    return outcome;
}

void finishRun(const RunOutcome &outcome, const std::vector<Step> &steps, const std::string &what) {
    if (outcome.reason == StopReason::End || outcome.reason == StopReason::OutputGone) {
        std::fprintf(stderr, "korvatep: %s ended after step %zu; %s\n", what.c_str(), steps.size(),
                     outcome.why.c_str());
        return;
    }
    const std::string message =
        "stopped at step " + std::to_string(outcome.step + 1) + " (" + steps[outcome.step].text + "): " + outcome.why;
    std::fprintf(stderr, "korvatep: %s\n", message.c_str());
    throw StopFailure(message, exitStatusOf(outcome.reason));
}

}  // namespace tool
