// link_speed: what the pollers put on a serial chain at 19200 baud, the
// rate the driver sets, against what the line carries.
//
// The simulator paces its pseudo-terminal at 19200 baud (--baud) and traces
// every line it takes and every reply it gives into a file; each figure
// counts the characters of a span of that trace, so it is what crossed the
// line, whoever sent it. A character is ten bits, so the line carries 1920
// characters a second each way; a client that waits for each reply before
// it writes its next line has one direction busy at a time, so the sum of
// both directions against 1920 is the share of the line's time it takes.
//
// Rows, each alone on its own simulator:
// - the panel's rotation (the panel in this process on Qt's offscreen
//   platform, overview closed): readings a second;
// - the chain overview of 2, 8 and 31 units (the panel's overview open, its
//   measurements switched off so that only the overview polls): its round
//   time against the round's own characters' time on the line
//   (goal: at most 1.1 times);
// - the panel with the overview open on 31 units: the rotation's rate
//   beside the overview's, on the panel's one session;
// - korvatep-exporter for 31 units at its default interval: its real
//   interval between rounds.
//
//   link_speed [--seconds N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_harness.h"
#include "chain.h"
#include "chain_panel.h"
#include "bench_programs.h"
#include "child_process.h"
#include "globals.h"
#include "line_traffic.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "uiruntime_test_seam.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 19200;
constexpr double kCharactersPerSecond = kBaud / 10.0;

// The rotation's five readings of the addressed unit (unit 1).
const char *const kRotationQueries[] = {"MEASURE1:VOLTAGE?", "MEASURE1:CURRENT?", "SOURCE1:VOLTAGE?",
                                        "SOURCE1:CURRENT?", "STATUS1:PROTECTION:CONDITION?"};

std::string firstQueryOf(int unit) { return "MEASURE" + std::to_string(unit) + ":VOLTAGE?"; }

// A paced simulator of `units` units tracing into a file of its own.
class PacedChain {
public:
    explicit PacedChain(int units)
        : trace_((std::filesystem::temp_directory_path() / ("link_speed_trace." + std::to_string(::getpid())))
                     .string()),
          traceFd_(::open(trace_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          sim_({"--units", chainOf(units), "--baud", std::to_string(kBaud), "--trace"}, true, traceFd_) {}
    ~PacedChain() {
        sim_.stop();
        ::close(traceFd_);
        std::filesystem::remove(trace_);
    }
    PacedChain(const PacedChain &) = delete;
    PacedChain &operator=(const PacedChain &) = delete;

    bool started() const { return traceFd_ >= 0 && sim_.started(); }
    std::string resource() const { return sim_.ptyResource(); }

    // The line's traffic while `during` runs, and the span's seconds.
    LineTraffic measure(const std::function<void()> &during, double &seconds) const {
        const std::size_t from = traceMark(trace_);
        const Clock::time_point start = Clock::now();
        during();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return countTraffic(trace_, from, traceMark(trace_));
    }

private:
    std::string trace_;
    int traceFd_;
    SimProcess sim_;
};

void printTraffic(const char *what, const LineTraffic &traffic, double seconds, const std::string &rate) {
    const double to = static_cast<double>(traffic.toChain) / seconds;
    const double from = static_cast<double>(traffic.fromChain) / seconds;
    std::printf("%-34s %7.0f %7.0f %7.0f  %5.1f %%  %s\n", what, to, from, to + from,
                100.0 * (to + from) / kCharactersPerSecond, rate.c_str());
}

std::string format(const char *pattern, double a, double b = 0.0, double c = 0.0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

long rotationReadings(const LineTraffic &traffic) {
    long readings = 0;
    for (const char *query : kRotationQueries) readings += traffic.taken(query);
    return readings;
}

void rotationAlone(int seconds) {
    PacedChain chain(2);
    if (!chain.started()) return (void)std::printf("rotation: the simulator did not start\n");
    LineTraffic traffic;
    double span = 0;
    app_harness::runQarnelWithArguments({"--resource", chain.resource()}, [&] {
        ui_seam::processEventsFor(2000);  // start-up's reads settle
        traffic = chain.measure([&] { ui_seam::processEventsFor(seconds * 1000); }, span);
    });
    printTraffic("panel's rotation alone", traffic, span,
                 format("%.2f readings/s", static_cast<double>(rotationReadings(traffic)) / span));
}

// The panel with its overview open on `units` units; with `rotation` off
// only the overview polls.
void overview(int units, bool rotation, int seconds) {
    PacedChain chain(units);
    if (!chain.started()) return (void)std::printf("overview: the simulator did not start\n");
    LineTraffic traffic;
    double span = 0;
    app_harness::runQarnelWithArguments({"--resource", chain.resource()}, [&] {
        ui_seam::processEventsFor(1000);
        if (!rotation) measureOn = 0;
        ui_seam::pressButton(mainPanel, MAIN_CHAIN_BUTTON);
        app_harness::processEventsUntil([] { return !chainPoller().scanning(); }, 60000);
        ui_seam::processEventsFor(3000);  // the first rounds
        traffic = chain.measure([&] { ui_seam::processEventsFor(seconds * 1000); }, span);
    });
    const long rounds = traffic.taken(firstQueryOf(units));
    const double roundSeconds = traffic.periodOf(firstQueryOf(units));
    if (roundSeconds == 0) return (void)std::printf("overview of %d: not two rounds in %.1f s\n", units, span);
    const double wireSeconds = static_cast<double>(traffic.toChain + traffic.fromChain) * roundSeconds / span /
                               kCharactersPerSecond;
    char what[64];
    if (rotation) {
        std::snprintf(what, sizeof what, "panel + overview of %d units", units);
        const double readings = static_cast<double>(rotationReadings(traffic) - 5 * rounds);
        printTraffic(what, traffic, span,
                     format("rotation %.2f readings/s, overview round %.2f s", readings / span, roundSeconds));
    } else {
        std::snprintf(what, sizeof what, "overview of %d units", units);
        printTraffic(what, traffic, span,
                     format("round %.3f s, its characters %.3f s on the line (%.2fx)", roundSeconds, wireSeconds,
                            roundSeconds / wireSeconds));
    }
}

void exporter(int units, int seconds) {
    PacedChain chain(units);
    if (!chain.started()) return (void)std::printf("exporter: the simulator did not start\n");
    ChildProcess process;
    if (!process.start({programBeside("korvatep-exporter"), "--listen", "127.0.0.1:0", "--resource", chain.resource()}))
        return (void)std::printf("exporter: did not start\n");
    std::string line;
    if (!process.readLine(line, Clock::now() + std::chrono::seconds(10)))
        return (void)std::printf("exporter: did not say it serves\n");
    double span = 0;
    const std::string lastUnitFirstQuery = firstQueryOf(units);
    // Past the start-up scan: the first round's first query of the last unit.
    const auto settled = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < settled &&
           chain.measure([] { ::usleep(500000); }, span).taken(lastUnitFirstQuery) == 0) {
    }
    const LineTraffic traffic = chain.measure([&] { ::sleep(static_cast<unsigned>(seconds)); }, span);
    process.stop();
    const double interval = traffic.periodOf(lastUnitFirstQuery);
    char what[64];
    std::snprintf(what, sizeof what, "exporter, %d units, 1 s interval", units);
    printTraffic(what, traffic, span, interval > 0 ? format("real interval %.2f s", interval) : "not two rounds");
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(2, std::atoi(argv[i + 1]));
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::printf("At %d baud the line carries %.0f characters a second each way. Characters a second:\n", kBaud,
                kCharactersPerSecond);
    std::printf("%-34s %7s %7s %7s  %7s  %s\n", "", "to", "from", "sum", "of line", "rate");
    rotationAlone(seconds);
    for (int units : {2, 8, 31}) overview(units, false, seconds);
    overview(31, true, seconds);
    exporter(31, seconds);
    return 0;
}
