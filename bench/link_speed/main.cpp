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
// Rows, each on its own simulator:
// - the panel's rotation (the panel in this process on Qt's offscreen
//   platform, overview closed): readings a second;
// - the chain overview of 2, 8 and 31 units (the panel's overview open, its
//   measurements switched off so that only the overview polls): its round
//   time against the round's own characters' time on the line
//   (goal: at most 1.1 times);
// - the panel with the overview open on 31 units: the rotation's rate
//   beside the overview's, on the panel's one session;
// - korvatep-exporter for 31 units at its default interval: its real
//   interval between rounds;
// - through korvatep-gateway on 31 units: the panel alone, the panel beside
//   the exporter on the gateway's background port, then the panel with its
//   overview open beside the exporter; the rotation's rate in each (its
//   readings counted in the panel).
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

// Inside the panel's main loop: lets it run for `seconds`, counting the
// rotation's readings (each moves it to its next phase), so the rate is the
// panel's own whoever else is on the line.
double readingsPerSecond(int seconds) {
    long readings = 0;
    int phase = measPhase;
    const Clock::time_point start = Clock::now(), end = start + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        ui_seam::processEventsFor(5);
        if (measPhase != phase) ++readings;
        phase = measPhase;
    }
    return static_cast<double>(readings) / std::chrono::duration<double>(Clock::now() - start).count();
}

// The panel on `resource`, its overview open when `overviewUnits` > 0 (with
// its rotation off when `rotation` is false): the line's traffic and the
// rotation's rate over `seconds` once the overview has found its units.
struct PanelRun {
    LineTraffic traffic;
    double span = 0;
    double readingsPerSecond = 0;
};
PanelRun runPanel(const PacedChain &chain, const std::string &resource, bool overview, bool rotation,
                  int seconds) {
    PanelRun run;
    // The run's own waits below, with room for the start-up's reads at the line's speed.
    app_harness::setRunLimit(2 + 60 + 3 + seconds + 30);
    app_harness::runQarnelWithArguments({"--resource", resource}, [&] {
        ui_seam::processEventsFor(2000);  // start-up's reads settle
        if (!rotation) measureOn = 0;
        if (overview) {
            ui_seam::pressButton(mainPanel, MAIN_CHAIN_BUTTON);
            app_harness::processEventsUntil([] { return !chainPoller().scanning(); }, 60000);
            ui_seam::processEventsFor(3000);  // the first rounds
        }
        run.traffic = chain.measure([&] { run.readingsPerSecond = readingsPerSecond(seconds); }, run.span);
    });
    return run;
}

void rotationAlone(int seconds) {
    PacedChain chain(2);
    if (!chain.started()) return (void)std::printf("rotation: the simulator did not start\n");
    const PanelRun run = runPanel(chain, chain.resource(), false, true, seconds);
    printTraffic("panel's rotation alone", run.traffic, run.span, format("%.2f readings/s", run.readingsPerSecond));
}

// The panel with its overview open on `units` units; with `rotation` off
// only the overview polls.
void overview(int units, bool rotation, int seconds) {
    PacedChain chain(units);
    if (!chain.started()) return (void)std::printf("overview: the simulator did not start\n");
    const PanelRun run = runPanel(chain, chain.resource(), true, rotation, seconds);
    const double roundSeconds = run.traffic.periodOf(firstQueryOf(units));
    if (roundSeconds == 0) return (void)std::printf("overview of %d: not two rounds in %.1f s\n", units, run.span);
    const double wireSeconds = static_cast<double>(run.traffic.toChain + run.traffic.fromChain) * roundSeconds /
                               run.span / kCharactersPerSecond;
    char what[64];
    if (rotation) {
        std::snprintf(what, sizeof what, "panel + overview of %d units", units);
        printTraffic(what, run.traffic, run.span,
                     format("rotation %.2f readings/s, overview round %.2f s", run.readingsPerSecond, roundSeconds));
    } else {
        std::snprintf(what, sizeof what, "overview of %d units", units);
        printTraffic(what, run.traffic, run.span,
                     format("round %.3f s, its characters %.3f s on the line (%.2fx)", roundSeconds, wireSeconds,
                            roundSeconds / wireSeconds));
    }
}

// Starts `argv` and reads its standard output until it has said each of
// `words` first on a line; the rest of each such line, by word.
bool startAndRead(ChildProcess &process, const std::vector<std::string> &argv, std::vector<std::string> words,
                  std::vector<std::string> &rests) {
    if (!process.start(argv)) return false;
    rests.assign(words.size(), "");
    std::string line;
    std::size_t said = 0;
    while (said < words.size() && process.readLine(line, Clock::now() + std::chrono::seconds(15))) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (line.rfind(words[i] + " ", 0) == 0 && rests[i].empty()) {
                rests[i] = line.substr(words[i].size() + 1);
                ++said;
            }
        }
    }
    return said == words.size();
}

std::string exporterOn(ChildProcess &process, const std::string &resource) {
    std::vector<std::string> said;
    return startAndRead(process, {programBeside("korvatep-exporter"), "--listen", "127.0.0.1:0", "--resource", resource},
                        {"listening"}, said)
               ? said[0]
               : "";
}

// "HOST PORT" as a raw-socket resource.
std::string socketResource(const std::string &hostAndPort) {
    const std::size_t blank = hostAndPort.find(' ');
    return "TCPIP::" + hostAndPort.substr(0, blank) + "::" + hostAndPort.substr(blank + 1) + "::SOCKET";
}

// The panel (its overview open on `units` units when `overview` is set)
// and, with `exporter`, the exporter as a background client, sharing the
// chain through korvatep-gateway.
void throughGateway(int units, bool overview, bool exporter, int seconds) {
    PacedChain chain(units);
    if (!chain.started()) return (void)std::printf("gateway: the simulator did not start\n");
    ChildProcess gateway;
    std::vector<std::string> listening;
    if (!startAndRead(gateway,
                      {programBeside("korvatep-gateway"), "--resource", chain.resource(), "--listen", "127.0.0.1:0",
                       "--listen-background", "127.0.0.1:0"},
                      {"listening", "listening-background"}, listening))
        return (void)std::printf("gateway: did not start\n");
    ChildProcess exporterProcess;
    if (exporter && exporterOn(exporterProcess, socketResource(listening[1])).empty())
        return (void)std::printf("gateway: the exporter did not start\n");
    const PanelRun run = runPanel(chain, socketResource(listening[0]), overview, true, seconds);
    char what[64];
    std::snprintf(what, sizeof what, "gateway: panel%s%s", overview ? " + overview" : "",
                  exporter ? " + exporter" : "");
    const double lastUnitEvery = run.traffic.periodOf(firstQueryOf(units));
    printTraffic(what, run.traffic, run.span,
                 format("rotation %.2f readings/s", run.readingsPerSecond) +
                     (lastUnitEvery > 0 ? format("; last unit's reading every %.2f s", lastUnitEvery) : ""));
}

void exporter(int units, int seconds) {
    PacedChain chain(units);
    if (!chain.started()) return (void)std::printf("exporter: the simulator did not start\n");
    ChildProcess process;
    if (exporterOn(process, chain.resource()).empty()) return (void)std::printf("exporter: did not start\n");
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
    if (std::filesystem::exists(programBeside("korvatep-gateway"))) {
        throughGateway(31, false, false, seconds);
        throughGateway(31, false, true, seconds);
        throughGateway(31, true, true, seconds);
    }
    return 0;
}
