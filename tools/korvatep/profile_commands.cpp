// sweep and run: steps on one unit or several, with rows of readings and a
// safe stop (step_runner.h). A sweep is built as steps of the same kind a profile
// file holds, so both run on the one engine.
#include <cerrno>
#include <cmath>
#include <cstring>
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

// Options shared by sweep and run; interval and timeScale stay 1 unless given, and noLock is
// turned into the lock flag of RunSettings.
struct CommonArguments {
    std::string csvPath;
    double interval = 1.0;
    double timeScale = 1.0;
    bool leaveOn = false;
    bool noLock = false;
};

// The positional values and --step/--dwell of sweep; the parser limits quantity to volt or curr.
struct SweepArguments {
    std::string quantity;
    double start = 0.0, stop = 0.0, step = 0.0, dwell = 1.0;
    CommonArguments common;
};

// Only run gets --interval: every sweep dwell has rowsWhileWaiting off, so a sweep writes rows
// only at its log steps.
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
    command->add_flag("--no-lock", args.noLock,
                      "do not hold the session's exclusive lock for the run (other programs may change settings)");
}

// The values from start to stop by |step|, stop always the last.
std::vector<double> sweepValues(const SweepArguments &args) {
    const double span = args.stop - args.start;
    // The number of whole steps past start; the 1e-9 keeps a binary rounding from losing a point,
    // so 0 to 0.3 by 0.1 gives 0.3/0.1 = 2.9999999999999996, which floors to 3.
    const double count = std::floor(std::fabs(span) / args.step + 1e-9);
    // count + 1 is the number of grid points; the stop may still add one more.
    if (count + 1 > mostSweepPoints) throw UsageError("the sweep would take more than 100000 points: check --step");
    std::vector<double> values;
    const double signedStep = span < 0 ? -args.step : args.step;
    for (int i = 0; i <= static_cast<int>(count); ++i) values.push_back(args.start + i * signedStep);
    // When the step does not divide the span, stop is appended as a shorter last step, so 0 to 1
    // by 0.3 gives 0, 0.3, 0.6, 0.9, 1. Otherwise the last grid value lies within 1e-9 of stop
    // (relative) and is set to stop exactly on the next line.
    if (std::fabs(values.back() - args.stop) > 1e-9 * std::max(1.0, std::fabs(args.stop))) values.push_back(args.stop);
    values.back() = args.stop;
    return values;
}

std::vector<Step> sweepSteps(const SweepArguments &args) {
    const Quantity quantity = args.quantity == "volt" ? Quantity::Voltage : Quantity::Current;
    std::vector<Step> steps;
    const std::vector<double> values = sweepValues(args);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // add gives each step the point's number, so all steps of one point share it. The returned
        // reference is used before the next emplace_back, which may reallocate.
        const auto add = [&](StepKind kind, const std::string &text) -> Step & {
            Step &step = steps.emplace_back();
            step.kind = kind;
            step.text = text;
            step.number = i + 1;
            return step;
        };
        Step &set = add(StepKind::Set, "set " + args.quantity + " " + numberText(values[i]));
        set.quantity = quantity;
        set.value = values[i];
        // The output is switched on once, only after the first value has been set, so it comes on
        // at the sweep's start value.
        if (i == 0) add(StepKind::Output, "output on").on = true;
        Step &dwell = add(StepKind::Dwell, "dwell " + numberText(args.dwell));
        dwell.seconds = args.dwell;
        // Each point writes one row, through its log step after the dwell.
        dwell.rowsWhileWaiting = false;
        add(StepKind::Log, "log");
    }
    return steps;
}

std::string readProfile(const std::string &path) {
    // errno is cleared so that a failure which leaves it unset is reported as EIO instead of an
    // older error.
    errno = 0;
    std::ifstream file(path);
    if (!file) throw OtherFailure("cannot read " + path + ": " + std::strerror(errno ? errno : EIO));
    std::ostringstream text;
    text << file.rdbuf();
    // bad() catches a read error partway through; an empty file passes here and is refused by
    // parseProfile as having no steps.
    if (file.bad()) throw OtherFailure("cannot read " + path + ": " + std::strerror(errno ? errno : EIO));
    return text.str();
}

// The stop signals are caught before the session opens: a stop requested
// while it opens is acted on before the first step.
void runAndReport(const GlobalOptions &options, const std::vector<Step> &steps, const CommonArguments &args,
              const RunNames &names) {
    // --json is refused before any signal handling or session is set up.
    if (options.json) throw UsageError(std::string(names.what) + " writes CSV; --json does not apply");
    StopSignals stop;
    const int unit = options.unit();
    SupplySession supply = openSupplyOn(options, unitsOfRun(steps, unit));
    RowOutput rows(args.csvPath);
    const RunSettings settings{args.interval, args.timeScale, args.leaveOn, !args.noLock};
    finishRun(runSteps(supply, unit, steps, rows, stop, settings), steps, names);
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
        // Checked here, not by a validator, since decimal() accepts negative numbers.
        if (sweep->dwell < 0) throw UsageError("--dwell must not be negative");
        runAndReport(options, sweepSteps(*sweep), sweep->common, {"sweep", "point"});
    });

    // The arguments are held in shared_ptrs captured by the callbacks, so the storage CLI11 writes
    // into outlives this function.
    auto profile = std::make_shared<std::string>();
    auto run = std::make_shared<CommonArguments>();
    CLI::App *runCommand = app.add_subcommand(
        "run",
        "Run a profile file: unit, set, output, ramp, dwell, wait (until a measured value crosses a threshold) "
        "and log steps, one per line (see docs/cli.md); every output of the run is switched off at the end or on "
        "a stop, the last switched on first, and read back");
    runCommand->add_option("profile", *profile, "the profile file")->required();
    addCommonOptions(runCommand, *run, true);
    commands.add(runCommand, [&options, profile, run] {
        // The whole file is read and checked before anything is sent.
        const std::vector<Step> steps = parseProfile(readProfile(*profile), *profile);
        runAndReport(options, steps, *run, {"profile", "step"});
    });
}

}  // namespace tool
