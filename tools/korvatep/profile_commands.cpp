// sweep and run: steps on one unit with rows of readings and a safe stop
// (step_runner.h). A sweep is built as steps of the same kind a profile
// file holds, so both run on the one engine.
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "commands.h"
#include "number_text.h"
#include "profile.h"
#include "readings_csv.h"
#include "step_runner.h"

namespace tool {

namespace {

// Most points a sweep takes: more is a mistyped step.
constexpr double mostSweepPoints = 100000;

struct CommonArguments {
    std::string csvPath;
    double interval = 1.0;
    double timeScale = 1.0;
    bool leaveOn = false;
};

struct SweepArguments {
    std::string quantity;
    double start = 0.0, stop = 0.0, step = 0.0, dwell = 1.0;
    CommonArguments common;
};

void addCommonOptions(CLI::App *command, CommonArguments &args, bool interval) {
    command->add_option("--csv", args.csvPath, "append the rows to FILE instead of standard output");
    if (interval) {
        command->add_option("--interval", args.interval, "seconds between rows while a step waits")
            ->check(positiveDecimal())
            ->capture_default_str();
    }
    command
        ->add_option("--time-scale", args.timeScale,
                     "multiply every duration (dwell, ramp, limit) by this factor, e.g. 0.01 for a quick trial")
        ->check(positiveDecimal());
    command->add_flag("--leave-on", args.leaveOn, "leave the output on at the end or on a stop");
}

// The values from start to stop by |step|, stop always the last.
std::vector<double> sweepValues(const SweepArguments &args) {
    const double span = args.stop - args.start;
    const double count = std::floor(std::fabs(span) / args.step + 1e-9);
    if (count + 1 > mostSweepPoints) throw UsageError("the sweep would take more than 100000 points: check --step");
    std::vector<double> values;
    const double signedStep = span < 0 ? -args.step : args.step;
    for (int i = 0; i <= static_cast<int>(count); ++i) values.push_back(args.start + i * signedStep);
    if (std::fabs(values.back() - args.stop) > 1e-9 * std::max(1.0, std::fabs(args.stop))) values.push_back(args.stop);
    values.back() = args.stop;
    return values;
}

std::vector<Step> sweepSteps(const SweepArguments &args) {
    const Quantity quantity = args.quantity == "volt" ? Quantity::Voltage : Quantity::Current;
    std::vector<Step> steps;
    const std::vector<double> values = sweepValues(args);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string point = "point " + std::to_string(i + 1) + ": ";
        Step set;
        set.kind = StepKind::Set;
        set.quantity = quantity;
        set.value = values[i];
        set.text = point + "set " + args.quantity + " " + readings::formatReal(values[i]);
        steps.push_back(set);
        if (i == 0) {
            Step output;
            output.kind = StepKind::Output;
            output.on = true;
            output.text = point + "output on";
            steps.push_back(output);
        }
        Step dwell;
        dwell.kind = StepKind::Dwell;
        dwell.seconds = args.dwell;
        dwell.rowsWhileWaiting = false;
        dwell.text = point + "dwell " + readings::formatReal(args.dwell);
        steps.push_back(dwell);
        Step log;
        log.kind = StepKind::Log;
        log.text = point + "log";
        steps.push_back(log);
    }
    return steps;
}

std::string readProfile(const std::string &path) {
    std::ifstream file(path);
    if (!file) throw OtherFailure("cannot read " + path);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw OtherFailure("cannot read " + path);
    return text.str();
}

void runOnOneUnit(const GlobalOptions &options, const std::vector<Step> &steps, const CommonArguments &args,
                  const std::string &what) {
    if (options.json) throw UsageError(what + " writes CSV; --json does not apply");
    SupplySession supply = openSupply(options);
    RowOutput rows(args.csvPath);
    StopSignals stop;
    const RunSettings settings{args.interval, args.timeScale, args.leaveOn};
    finishRun(runSteps(supply, supply.unit(), steps, rows, stop, settings), steps, what);
}

}  // namespace

void addProfileCommands(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto sweep = std::make_shared<SweepArguments>();
    CLI::App *sweepCommand = app.add_subcommand(
        "sweep",
        "Step the voltage or current from START to STOP: set, switch the output on, wait --dwell, write a row of "
        "readings; the output is switched off at the end or on a stop");
    sweepCommand->add_option("quantity", sweep->quantity, "volt or curr")
        ->required()
        ->check(CLI::IsMember({"volt", "curr"}));
    sweepCommand->add_option("start", sweep->start, "first value (volts or amps)")->required()->check(decimal());
    sweepCommand->add_option("stop", sweep->stop, "last value")->required()->check(decimal());
    sweepCommand->add_option("--step", sweep->step, "distance between values")->required()->check(positiveDecimal());
    sweepCommand->add_option("--dwell", sweep->dwell, "seconds to wait at each value before its row")
        ->check(decimal())
        ->capture_default_str();
    addCommonOptions(sweepCommand, sweep->common, false);
    commands.add(sweepCommand, [&options, sweep] {
        if (sweep->dwell < 0) throw UsageError("--dwell must not be negative");
        runOnOneUnit(options, sweepSteps(*sweep), sweep->common, "sweep");
    });

    auto profile = std::make_shared<std::string>();
    auto run = std::make_shared<CommonArguments>();
    CLI::App *runCommand = app.add_subcommand(
        "run",
        "Run a profile file: set, output, ramp, dwell, wait (until a measured value crosses a threshold) and "
        "log steps, one per line (see docs/cli.md); the output is switched off at the end or on a stop");
    runCommand->add_option("profile", *profile, "the profile file")->required();
    addCommonOptions(runCommand, *run, true);
    commands.add(runCommand, [&options, profile, run] {
        // The whole file is read and checked before anything is sent.
        const std::vector<Step> steps = parseProfile(readProfile(*profile), *profile);
        runOnOneUnit(options, steps, *run, "profile");
    });
}

}  // namespace tool
