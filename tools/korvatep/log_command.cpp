// log: a round of readings every --interval seconds, a row per unit, as
// CSV, until --count rounds, --duration seconds or Ctrl-C. Each round is
// written whole as soon as it is read. A session that timed out or lost its
// link is opened afresh for the next row, so the log goes on across a unit
// that stops answering for a while.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>

#include "chain_scan.h"
#include "commands.h"
#include "link_of.h"
#include "number_text.h"
#include "reading_sampler.h"
#include "readings_csv.h"
#include "register_words.h"
#include "row_output.h"
#include "stop_signals.h"

namespace tool {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct LogArguments {
    double interval = 1.0;
    std::optional<long> count;
    std::optional<double> duration;
    std::string csvPath;
};

// The one-line status on standard error when it is a terminal.
class LiveStatus {
public:
    LiveStatus() : active_(isatty(STDERR_FILENO) == 1) {}
    ~LiveStatus() {
        if (active_ && shown_) std::fputs("\n", stderr);
    }
    LiveStatus(const LiveStatus &) = delete;
    LiveStatus &operator=(const LiveStatus &) = delete;

    void show(const korvatep::units::UnitReading &row, long rows) {
        if (!active_) return;
        const auto value = [](const std::optional<double> &v) { return v ? readings::formatReal(*v) : "-"; };
        const std::string mode = readings::regulationModeOf(row);
        std::fprintf(stderr, "\r\033[Kunit %d  %s V  %s A  %s  %s  link %s  rows %ld  (Ctrl-C ends)", row.unit,
                     value(row.voltage).c_str(), value(row.current).c_str(), mode.empty() ? "-" : mode.c_str(),
                     readings::joinWords(readings::protectionTripsOf(row), "|").c_str(),
                     readings::linkStateWord(row.link), rows);
        std::fflush(stderr);
        shown_ = true;
    }
    // A message on its own line, above the status line.
    void message(const std::string &text) {
        std::fprintf(stderr, "%skorvatep: %s\n", active_ && shown_ ? "\r\033[K" : "", text.c_str());
    }

private:
    bool active_;
    bool shown_ = false;
};

// Opens a session for the next round; none, and the link state of the
// failure, when the chain cannot be reached.
korvatep::units::LinkState reopen(const GlobalOptions &options, int unit, std::optional<SupplySession> &supply) {
    try {
        supply.emplace(options.resource, unit, options.timeout);
        return korvatep::units::LinkState::Ok;
    } catch (const DriverFailure &failure) {
        supply.reset();
        // A session that did not open has no link, even where the unit
        // answered (with an identity not of this supply).
        const korvatep::units::LinkState link = korvatep::units::linkOf(failure.status);
        return link == korvatep::units::LinkState::Ok ? korvatep::units::LinkState::Lost : link;
    }
}

// The units to log: those -u lists (each must be present), or with "all"
// those a scan of the chain finds.
std::vector<int> unitsToLog(const GlobalOptions &options, const SupplySession &supply) {
    if (!options.allUnits()) return options.unitList();
    const korvatep::units::ScanResult scan = korvatep::units::scanChain(supply.handle());
    supply.check(scan.status, "scanning the chain");
    std::vector<int> units;
    for (const korvatep::units::UnitIdentity &unit : scan.units) units.push_back(unit.unit);
    if (units.empty()) throw UnitFailure("no unit answered in the chain");
    return units;
}

// One row per unit, in the order given, on the one session. After a row
// that timed out or lost the link the session may hold a late reply: the
// next unit is read on a fresh one.
// A stop request between two replies ends the round unwritten (none).
std::optional<std::string> readRound(const GlobalOptions &options, const std::vector<int> &units,
                                     std::optional<SupplySession> &supply, const StopSignals &stop, LiveStatus &status,
                                     long &rows) {
    std::string text;
    for (int unit : units) {
        const korvatep::units::LinkState opened =
            supply ? korvatep::units::LinkState::Ok : reopen(options, unit, supply);
        Sample sample;
        if (supply) {
            sample =
                sampleReadings(*supply, unit, std::chrono::system_clock::now(), [&] { return !stop.stopRequested(); });
            if (sample.abandoned) return std::nullopt;
            if (sample.row.link == korvatep::units::LinkState::Timeout ||
                sample.row.link == korvatep::units::LinkState::Lost) {
                supply.reset();
            }
        } else {
            sample.row.time = std::chrono::system_clock::now();
            sample.row.unit = unit;
            sample.row.link = opened;
        }
        for (const UnitError &entry : sample.otherErrors) {
            status.message("the chain reported " + std::to_string(entry.code) + " " + entry.text);
        }
        text += readings::formatReadingRow(sample.row);
        status.show(sample.row, ++rows);
    }
    return text;
}

// The session to start with. A chain that does not answer at the start is
// logged as it would be once running, with `timeout` rows, when the units
// are listed; its units cannot be found for -u all.
std::optional<SupplySession> firstSession(const GlobalOptions &options) {
    try {
        return openSupplyOn(options, options.unitList());
    } catch (const DriverFailure &failure) {
        if (failure.status != VI_ERROR_TMO || options.allUnits()) throw;
        std::fprintf(stderr, "korvatep: %s\n", failure.what());
        return std::nullopt;
    }
}

void runLog(const GlobalOptions &options, const LogArguments &args) {
    if (options.json) throw UsageError("log writes CSV; --json does not apply");
    StopSignals stop;
    std::optional<SupplySession> supply = firstSession(options);
    const std::vector<int> units = supply ? unitsToLog(options, *supply) : options.unitList();
    RowOutput writer(args.csvPath);
    LiveStatus status;

    const SteadyClock::duration interval = waitDuration(args.interval);
    const SteadyClock::time_point start = SteadyClock::now();
    const SteadyClock::time_point end =
        args.duration ? start + waitDuration(*args.duration) : SteadyClock::time_point::max();
    long rows = 0, rounds = 0;
    long long slot = 0;
    while (!stop.stopRequested() && (!args.count || rounds < *args.count)) {
        const std::optional<std::string> round = readRound(options, units, supply, stop, status, rows);
        if (!round || !writer.write(*round)) return;
        ++rounds;

        // The next slot on the fixed grid start + k * interval; slots that
        // passed while the row was read are skipped, not caught up.
        const auto elapsed = SteadyClock::now() - start;
        slot = std::max(slot + 1, static_cast<long long>(std::ceil(static_cast<double>(elapsed.count()) /
                                                                   static_cast<double>(interval.count()))));
        const SteadyClock::time_point next = start + slot * interval;
        if (next >= end) break;
        if (args.count && rounds >= *args.count) break;
        if (stop.waitUntil(next)) break;
    }
}

}  // namespace

void addLogCommand(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto args = std::make_shared<LogArguments>();
    CLI::App *command = app.add_subcommand(
        "log",
        "Log voltage, current, setpoints, mode and protection as CSV rows until --count, --duration or "
        "Ctrl-C; each round (a row per unit of -u N, -u 1,2,5 or -u all) is written whole as it is read");
    command->add_option("--interval", args->interval, "seconds between rounds")
        ->check(positiveDecimal())
        ->capture_default_str();
    command->add_option("--count", args->count, "stop after this many rounds")->check(positiveCount());
    command->add_option("--duration", args->duration, "stop after this many seconds")->check(positiveDecimal());
    command->add_option("--csv", args->csvPath, "append the rows to FILE instead of standard output");
    commands.add(command, [&options, args] { runLog(options, *args); });
}

}  // namespace tool
