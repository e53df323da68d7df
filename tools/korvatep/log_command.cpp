// log: a row of readings every --interval seconds, as CSV, until --count
// rows, --duration seconds or Ctrl-C. Each row is flushed as it is written.
// A session that timed out or lost its link is opened afresh for the next
// row, so the log goes on across a unit that stops answering for a while.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>

#include "commands.h"
#include "reading_sampler.h"
#include "register_words.h"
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

// Where the rows go: standard output, or a file appended to (the header is
// written only into an empty file, so a second run adds to the first).
class RowWriter {
public:
    explicit RowWriter(const std::string &path) {
        if (path.empty()) {
            out_ = stdout;
            write(readings::readingsCsvHeader());
            return;
        }
        out_ = std::fopen(path.c_str(), "a");
        if (!out_) throw OtherFailure("cannot open " + path + ": " + std::strerror(errno));
        path_ = path;
        if (std::ftell(out_) == 0) write(readings::readingsCsvHeader());
    }
    ~RowWriter() {
        if (out_ && out_ != stdout) std::fclose(out_);
    }
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;

    // False when the reader of standard output has gone (a closed pipe):
    // nobody is left to log for.
    bool write(const std::string &text) {
        if (std::fputs(text.c_str(), out_) >= 0 && std::fflush(out_) == 0) return true;
        if (out_ == stdout && errno == EPIPE) return false;
        throw OtherFailure("cannot write " + (path_.empty() ? std::string("standard output") : path_) + ": " +
                           std::strerror(errno));
    }

private:
    std::FILE *out_ = nullptr;
    std::string path_;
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

    void show(const readings::ReadingRow &row, long rows) {
        if (!active_) return;
        const auto value = [](const std::optional<double> &v) { return v ? readings::formatReal(*v) : "-"; };
        std::fprintf(stderr, "\r\033[Kunit %d  %s V  %s A  %s  %s  link %s  rows %ld  (Ctrl-C ends)", row.unit,
                     value(row.voltage).c_str(), value(row.current).c_str(), row.mode.empty() ? "-" : row.mode.c_str(),
                     row.protection.empty() ? "" : readings::joinWords(row.protection, "|").c_str(),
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

SteadyClock::duration steadyDuration(double seconds) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// Opens a session for the next row; none when the unit cannot be reached.
void reopen(const GlobalOptions &options, std::optional<SupplySession> &supply) {
    try {
        supply.emplace(options.resource, options.unit);
    } catch (const DriverFailure &) {
        supply.reset();
    }
}

void runLog(const GlobalOptions &options, const LogArguments &args) {
    if (options.json) throw UsageError("log writes CSV; --json does not apply");
    std::optional<SupplySession> supply(openSupply(options));
    RowWriter writer(args.csvPath);
    LiveStatus status;
    StopSignals stop;

    const SteadyClock::duration interval = steadyDuration(args.interval);
    const SteadyClock::time_point start = SteadyClock::now();
    const SteadyClock::time_point end =
        args.duration ? start + steadyDuration(*args.duration) : SteadyClock::time_point::max();
    long rows = 0;
    long long slot = 0;
    while (!stop.stopRequested() && (!args.count || rows < *args.count)) {
        if (!supply) reopen(options, supply);
        Sample sample;
        if (supply) {
            sample = sampleReadings(*supply, std::chrono::system_clock::now());
            if (sample.row.link == readings::LinkState::Timeout || sample.row.link == readings::LinkState::Lost) {
                supply.reset();  // a late reply may follow: start the next row on a fresh session
            }
        } else {
            sample.row.time = std::chrono::system_clock::now();
            sample.row.unit = options.unit;
            sample.row.link = readings::LinkState::Lost;
        }
        for (const UnitError &entry : sample.otherErrors) {
            status.message("unit reported " + std::to_string(entry.code) + " " + entry.text);
        }
        if (!writer.write(readings::formatReadingRow(sample.row))) return;
        status.show(sample.row, ++rows);

        // The next slot on the fixed grid start + k * interval; slots that
        // passed while the row was read are skipped, not caught up.
        const auto elapsed = SteadyClock::now() - start;
        slot = std::max(slot + 1, static_cast<long long>(std::ceil(static_cast<double>(elapsed.count()) /
                                                                   static_cast<double>(interval.count()))));
        const SteadyClock::time_point next = start + slot * interval;
        if (next >= end) break;
        if (args.count && rows >= *args.count) break;
        if (stop.waitUntil(next)) break;
    }
}

}  // namespace

void addLogCommand(CLI::App &app, const GlobalOptions &options, CommandList &commands) {
    auto args = std::make_shared<LogArguments>();
    CLI::App *command = app.add_subcommand(
        "log",
        "Log voltage, current, setpoints, mode and protection as CSV rows until --count, --duration or "
        "Ctrl-C; each row is flushed as written");
    command->add_option("--interval", args->interval, "seconds between rows")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    command->add_option("--count", args->count, "stop after this many rows")->check(CLI::PositiveNumber);
    command->add_option("--duration", args->duration, "stop after this many seconds")->check(CLI::PositiveNumber);
    command->add_option("--csv", args->csvPath, "append the rows to FILE instead of standard output");
    commands.add(command, [&options, args] { runLog(options, *args); });
}

}  // namespace tool
