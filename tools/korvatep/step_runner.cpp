/*
 * Runs a list of steps against one or more units of the chain, reading and writing rows between
 * them, and ends by switching outputs off unless --leave-on is given. runSteps takes the run lock
 * and builds a Runner, which first records which outputs are already on. It then feeds the Runner
 * the steps in order. A failure inside a step arrives as Stopped, UnitFailure, UnitRefused or
 * DriverFailure, and runSteps turns it into a StopReason. makeSafe then switches the outputs off,
 * last switched on first, on a fresh session if the link was lost. finishRun prints the outcome
 * and maps it to an exit status.
 */
#include "step_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "commands.h"
#include "number_text.h"
#include "reading_sampler.h"
#include "readings_csv.h"
#include "register_words.h"

namespace tool {

namespace {

using Clock = std::chrono::steady_clock;

// Ends the steps early; caught in runSteps.
struct Stopped {
    StopReason reason;
    std::string why;
};

// The time scale applies before conversion, so a scale of 0.1 turns a 60 s dwell into 6 s.
Clock::duration scaled(double seconds, const RunSettings &settings) {
    return waitDuration(seconds * settings.timeScale);
}

using SetFunction = ViStatus (*)(ViSession, const ViChar[], ViReal64);
using RampFunction = ViStatus (*)(ViSession, const ViChar[], ViReal64, ViReal64);

// Ties a Quantity to its driver functions. measured is a pointer to the UnitReading member that a
// Wait step compares; it is null for over-voltage protection, which has no reading.
struct QuantityRow {
    Quantity quantity;
    const char *name;
    SetFunction set;
    RampFunction ramp;  // null: no ramp
    std::optional<double> korvatep::units::UnitReading::*measured;
};

constexpr QuantityRow quantityRows[] = {
    {Quantity::Voltage, "voltage", KORVATEP_GenerateDCVolt, KORVATEP_GenerateDCVRamp,
     &korvatep::units::UnitReading::voltage},
    {Quantity::Current, "current", KORVATEP_GenerateDCCurr, KORVATEP_GenerateDCCRamp,
     &korvatep::units::UnitReading::current},
    {Quantity::OverVoltage, "over-voltage protection", KORVATEP_ConfigOVP, nullptr, nullptr},
};

const QuantityRow &rowOf(Quantity quantity) {
    for (const QuantityRow &row : quantityRows) {
        if (row.quantity == quantity) return row;
    }
    // A quantity missing from the table falls back to the first row, voltage.
    return quantityRows[0];
}

class Runner {
public:
    // A driver failure while reading the output states escapes the constructor, and runSteps
    // treats it as a lost link.
    Runner(SupplySession &supply, int unit, const std::vector<int> &units, RowOutput &rows, const StopSignals &stop,
           const RunSettings &settings)
        : supply_(supply), unit_(unit), units_(units), rows_(rows), stop_(stop), settings_(settings) {
        // An output already on counts as switched on before the run.
        for (int each : units_) {
            ViBoolean on = VI_FALSE;
            supply_.check(KORVATEP_OutStateQuery(supply_.handle(), std::to_string(each).c_str(), &on),
                          "reading the output state of unit " + std::to_string(each));
            // An output that is already on has its trips watched, and is switched off at the end,
            // like one switched on by a step.
            if (on != VI_FALSE) switchedOn(each);
        }
    }

    void run(const Step &step) {
        // A step unit of 0 means the run's default unit.
        const int unit = step.unit ? step.unit : unit_;
        const std::string channel = std::to_string(unit);
        const QuantityRow &quantity = rowOf(step.quantity);
        switch (step.kind) {
        case StepKind::Set:
            supply_.check(quantity.set(supply_.handle(), channel.c_str(), step.value),
                          std::string("setting the ") + quantity.name);
            settled(unit, "after the setting");
            break;
        case StepKind::Output:
            supply_.check(KORVATEP_OutState(supply_.handle(), channel.c_str(), step.on), "switching the output");
            if (step.on) switchedOn(unit);
            // A unit switched off leaves onOrder_, so its protection bits, which stay set after a
            // trip, no longer end the run.
            if (!step.on) std::erase(onOrder_, unit);
            // settled also runs after switching off. It still checks the error queue, but skips
            // the trip check because the unit is no longer on.
            settled(unit, "when the output was switched on");
            break;
        case StepKind::Ramp:
            // The driver receives the scaled duration too, so the ramp and the watch that follows
            // it shrink together.
            supply_.check(
                quantity.ramp(supply_.handle(), channel.c_str(), step.value, step.seconds * settings_.timeScale),
                std::string("ramping the ") + quantity.name);
            settled(unit, "when the ramp started");
            // With a null condition, watch writes rows only if the step asks for them; otherwise
            // it just waits out the duration.
            watch(Clock::now() + scaled(step.seconds, settings_), step.rowsWhileWaiting, nullptr);
            break;
        case StepKind::Dwell:
            watch(Clock::now() + scaled(step.seconds, settings_), step.rowsWhileWaiting, nullptr);
            break;
        case StepKind::Wait: {
            // Only rows of this step's unit count, and a missing value never crosses. The
            // comparison is strict: with step.value 5 and below, 4.99 crosses but 5.0 does not.
            const auto crossed = [&](const korvatep::units::UnitReading &row) {
                const std::optional<double> value = row.*quantity.measured;
                return row.unit == unit && value && (step.below ? *value < step.value : *value > step.value);
            };
            // Without a limit the deadline is the maximum time point, so the wait ends only on a
            // crossing or a stop.
            const Clock::time_point limit =
                step.limit ? Clock::now() + scaled(*step.limit, settings_) : Clock::time_point::max();
            // watch returns false only once a real deadline has passed, so step.limit is set
            // whenever this message is built.
            if (!watch(limit, true, crossed)) {
                throw Stopped{StopReason::TimeLimit, "the " + std::string(quantity.name) + " did not cross " +
                                                         numberText(step.value) + " within the limit of " +
                                                         numberText(*step.limit * settings_.timeScale) + " s"};
            }
            break;
        }
        case StepKind::Log:
            // Log reads and writes one round, with no deadline.
            round(Clock::time_point::max(), true);
            break;
        }
    }

    // Every unit of the run, the last switched on first, then the others.
    std::vector<int> switchOffOrder() const {
        // Example: units {1, 2, 3}, switched on 2 then 1, give the order 1, 2, 3; units that are
        // not on follow in run order.
        std::vector<int> order(onOrder_.rbegin(), onOrder_.rend());
        for (int unit : units_) {
            if (std::find(order.begin(), order.end(), unit) == order.end()) order.push_back(unit);
        }
        return order;
    }

    // "unit 2: " in a run of several units, nothing in a run of one.
    std::string unitWords(int unit) const { return units_.size() > 1 ? "unit " + std::to_string(unit) + ": " : ""; }

private:
    // The unit is erased first, so switching it on again makes it the latest and keeps it listed
    // only once.
    void switchedOn(int unit) {
        std::erase(onOrder_, unit);
        onOrder_.push_back(unit);
    }
    bool isOn(int unit) const { return std::find(onOrder_.begin(), onOrder_.end(), unit) != onOrder_.end(); }

    // The chain refused nothing and no protection has tripped. The
    // protection bits stay set while the output is off after a trip, so
    // they tell of a trip only while the output is meant to be on.
    void settled(int unit, const std::string &when) {
        // The queue is checked after every set, output or ramp step, whether or not the unit is
        // on.
        supply_.requireEmptyErrorQueue();
        if (!isOn(unit)) return;
        try {
            requireNoTrip(supply_, unit, when);
        } catch (const UnitFailure &trip) {
            // The unit prefix is added so that a run of several units names the unit that tripped.
            throw Stopped{StopReason::Trip, unitWords(unit) + trip.what()};
        }
    }

    // A row of each unit of the run, written together; none when
    // `deadline` passed before they were read. A stop request, a trip on
    // any unit whose output is meant to be on, or a lost link ends it.
    std::optional<std::vector<korvatep::units::UnitReading>> round(Clock::time_point deadline, bool writeRows) {
        // The row is given up when a stop is requested or the deadline passes, so a slow link
        // holds the round up by one reply at most.
        const GoOn goOn = [&] { return !stop_.stopRequested() && Clock::now() < deadline; };
        std::vector<korvatep::units::UnitReading> taken;
        std::string text;
        for (int unit : units_) {
            // Each row is stamped with wall-clock time, while the deadlines run on the steady
            // clock.
            Sample read = sampleReadings(supply_, unit, std::chrono::system_clock::now(), goOn);
            if (read.abandoned) {
                // An abandoned row caused by a stop request ends the run. One caused by the
                // deadline just returns none, and nothing from this round is written.
                if (stop_.stopRequested()) throw Stopped{StopReason::Signal, stopRequestWords};
                return std::nullopt;
            }
            // Other queue errors end the run before this unit's row is written.
            if (!read.otherErrors.empty()) throw UnitRefused(read.otherErrors);
            text += readings::formatReadingRow(read.row);
            if (read.row.link != korvatep::units::LinkState::Ok) {
                // On a lost link, the rows read so far, including the failing row, are written
                // even when writeRows is false.
                write(text);
                throw Stopped{StopReason::LostLink,
                              unitWords(unit) + "the unit's link is " + readings::linkStateWord(read.row.link)};
            }
            taken.push_back(read.row);
        }
        // Rows of all units are written together, only after every unit has been read.
        if (writeRows) write(text);
        for (const korvatep::units::UnitReading &row : taken) {
            // Trips and a switched-off output count only for units meant to be on.
            if (!isOn(row.unit)) continue;
            if (const auto trips = readings::protectionTripsOf(row); !trips.empty()) {
                throw Stopped{StopReason::Trip, unitWords(row.unit) + readings::joinWords(trips, " and ") + " tripped"};
            }
            // An output that is meant to be on but reads back as regulation mode OFF has switched
            // itself off.
            if (readings::regulationModeOf(row) == "OFF")
                throw Stopped{StopReason::Trip, unitWords(row.unit) + "the output switched off"};
        }
        return taken;
    }

    void write(const std::string &text) {
        // A closed standard output ends the run as OutputGone.
        if (!rows_.write(text)) throw Stopped{StopReason::OutputGone, "standard output was closed"};
    }

    // Reads the units every interval, on the monotonic clock, until
    // `deadline` (false) or until `done` holds for a row (true), writing
    // the rows when asked. A row still being read at the deadline is left
    // unfinished, so a slow link never stretches the wait by more than one
    // reply; slots missed while a slow row was read are skipped.
    bool watch(Clock::time_point deadline, bool writeRows,
               const std::function<bool(const korvatep::units::UnitReading &)> &done) {
        const Clock::duration interval = waitDuration(settings_.interval);
        for (Clock::time_point next = Clock::now();;) {
            // With neither rows nor a condition, the loop only sleeps until the deadline.
            if (writeRows || done) {
                const auto taken = round(deadline, writeRows);
                if (!taken) return false;
                if (done && std::any_of(taken->begin(), taken->end(), done)) return true;
            }
            // The next slot never lies behind now. With a 1 s interval and a round from 0 s to 2.5
            // s, next becomes max(1, 2.5) = 2.5, so missed slots are skipped.
            next = std::max(next + interval, Clock::now());
            // The wait ends at the next slot or at the deadline, whichever comes first; a true
            // result means a stop was requested.
            if (stop_.waitUntil(std::min(next, deadline))) throw Stopped{StopReason::Signal, stopRequestWords};
            if (Clock::now() >= deadline) return false;
        }
    }

    SupplySession &supply_;
    int unit_;
    // This holds a reference, so the vector in runSteps must outlive the Runner.
    const std::vector<int> &units_;
    RowOutput &rows_;
    const StopSignals &stop_;
    const RunSettings &settings_;
    std::vector<int> onOrder_;  // the units whose output is on, in the order they were switched on
};

// Switches every output of the run off in `order`, each read back, on a
// fresh session once the link was lost; says what it found.
void makeSafe(SupplySession &supply, RunLock &lock, const std::vector<int> &order, const RunSettings &settings,
              bool linkLost, RunOutcome &outcome) {
    // Nothing is switched; only the wording follows the number of units.
    if (settings.leaveOn) {
        outcome.safeState =
            order.size() > 1 ? "outputs left as they were (--leave-on)" : "output left as it was (--leave-on)";
        return;
    }
    std::optional<SupplySession> fresh;
    std::vector<std::string> stillOn;
    for (int unit : order) {
        std::optional<std::string> why;
        try {
            // Once the link counts as lost, the old session is never used again for the remaining
            // units.
            if (!linkLost) why = switchOffAndReadBack(supply, unit);
        } catch (const DriverFailure &) {
            // A driver failure on the old session moves this unit and every later one to the fresh
            // session.
            linkLost = true;
        }
        if (linkLost) {
            try {
                if (!fresh) {
                    lock.release();  // the lost session's lock would hold the fresh one off
                    fresh.emplace(supply.resource(), 1, supply.timeout());
                }
                why = switchOffAndReadBack(*fresh, unit);
            } catch (const DriverFailure &failure) {
                // The unit is reported as possibly on, and the fresh session is dropped so that
                // the next unit tries a new one.
                stillOn.push_back("OUTPUT MAY BE ON at unit " + std::to_string(unit) +
                                  ": cannot read it back: " + failure.what());
                fresh.reset();
                continue;
            }
        }
        if (why) stillOn.push_back(outputStillOnWords(unit, *why));
    }
    // The lock is released only after every unit has been handled.
    lock.release();
    outcome.outputStillOn = !stillOn.empty();
    if (outcome.outputStillOn) {
        for (const std::string &each : stillOn) outcome.safeState += (outcome.safeState.empty() ? "" : "; ") + each;
        return;
    }
    if (order.size() == 1) {
        outcome.safeState = "output switched off";
        return;
    }
    // Example: the order {3, 1, 2} gives "outputs switched off, unit 3, 1 then 2".
    outcome.safeState = "outputs switched off, unit";
    for (std::size_t i = 0; i < order.size(); ++i) {
        outcome.safeState += (i ? i + 1 == order.size() ? " then " : ", " : " ") + std::to_string(order[i]);
    }
}

int exitStatusOf(StopReason reason) {
    switch (reason) {
    case StopReason::End:
        return exitSuccess;
    case StopReason::Signal:
    case StopReason::OutputGone:
        return exitStopped;
    case StopReason::Trip:
    case StopReason::Refused:
        return exitUnitError;
    case StopReason::LostLink:
        return exitDriverFailure;
    case StopReason::TimeLimit:
        return exitTimeLimit;
    }
    // Reached only for a value outside the listed reasons.
    return exitOtherFailure;
}

}  // namespace

// Units are kept in order of first appearance, with 0 replaced by the default unit. Steps for
// units 0, 2, 0 with unit 1 give {1, 2}.
std::vector<int> unitsOfRun(const std::vector<Step> &steps, int unit) {
    std::vector<int> units;
    for (const Step &step : steps) {
        const int each = step.unit ? step.unit : unit;
        if (std::find(units.begin(), units.end(), each) == units.end()) units.push_back(each);
    }
    return units;
}

RunOutcome runSteps(SupplySession &supply, int unit, const std::vector<Step> &steps, RowOutput &rows,
                    const StopSignals &stop, const RunSettings &settings) {
    // The lock is taken before anything touches the units; makeSafe releases it.
    RunLock lock(supply, settings.lock);
    const std::vector<int> units = unitsOfRun(steps, unit);
    RunOutcome outcome;
    std::optional<Runner> runner;
    try {
        // If the constructor fails, every unit of the run is switched off in run order on a fresh
        // session, because the link counts as lost.
        runner.emplace(supply, unit, units, rows, stop, settings);
    } catch (const DriverFailure &failure) {
        outcome.reason = StopReason::LostLink;
        outcome.why = failure.what();
        makeSafe(supply, lock, units, settings, true, outcome);
        return outcome;
    }
    // outcome.step is left at the step that stopped the run, or at steps.size() once every step
    // has ended.
    for (outcome.step = 0; outcome.step < steps.size(); ++outcome.step) {
        try {
            // A stop request is checked before each step, so no new step starts after one.
            if (stop.stopRequested()) throw Stopped{StopReason::Signal, stopRequestWords};
            runner->run(steps[outcome.step]);
        } catch (const Stopped &stopped) {
            outcome.reason = stopped.reason;
            outcome.why = stopped.why;
        } catch (const UnitFailure &failure) {
            outcome.reason = StopReason::Trip;
            outcome.why = failure.what();
        } catch (const UnitRefused &refused) {
            outcome.reason = StopReason::Refused;
            outcome.why = "the chain reported " + unitErrorsText(refused.errors);
        } catch (const DriverFailure &failure) {
            outcome.reason = StopReason::LostLink;
            outcome.why = failure.what();
        }
        // Any reason other than End leaves the loop with that step's index kept.
        if (outcome.reason != StopReason::End) break;
    }
    // Switch-off goes last-on-first, and a lost link sends makeSafe straight to a fresh session.
    makeSafe(supply, lock, runner->switchOffOrder(), settings, outcome.reason == StopReason::LostLink, outcome);
    return outcome;
}

void finishRun(const RunOutcome &outcome, const std::vector<Step> &steps, const RunNames &names) {
    std::string message;
    if (outcome.reason == StopReason::End) {
        // A run with no steps reports 0.
        message = std::string(names.what) + " ended after " + names.counted + " " +
                  std::to_string(steps.empty() ? 0 : steps.back().number);
    } else {
        // The index is valid here, because the loop leaves early only for a reason other than End.
        const Step &step = steps[outcome.step];
        message = std::string("stopped at ") + names.counted + " " + std::to_string(step.number) + " (" + step.text +
                  "): " + outcome.why;
    }
    message += "; " + outcome.safeState;
    std::fprintf(stderr, "korvatep: %s\n", message.c_str());
    // An output still on decides the exit status, whatever ended the run.
    const int status = outcome.outputStillOn ? exitOutputStillOn : exitStatusOf(outcome.reason);
    // A successful run prints its message to stderr and returns normally.
    if (status != exitSuccess) throw StopFailure(message, status);
}

}  // namespace tool
