// panel_cpu: the share of one core the front panel uses while it sits on
// the screen, polling the simulator over TCP and in the no-instrument mode,
// on a private Xvfb server. Counted from /proc (user + system time of all
// its threads, and their wake-ups) over a window after start-up.
//
//   panel_cpu [--seconds N] [--settle-seconds N]
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "process_sample.h"
#include "sim_process.h"
#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;

// Context switches a process's threads gave up the CPU for, summed: each
// is a wake-up later.
long voluntarySwitches(pid_t pid) {
    // Sums the count over every thread in /proc/PID/task; if the process is gone, the error_code
    // form leaves the iteration empty and the result is 0.
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // The prefix is 24 characters long, so atol starts at the blank before the number and
            // skips it; "nonvoluntary_ctxt_switches:" lines do not start with this prefix and are
            // not counted.
            if (line.starts_with("voluntary_ctxt_switches:")) total += std::atol(line.c_str() + 24);
        }
    }
    return total;
}

// Whether a TCP connection to `port` on this host is established.
bool connectedTo(int port) {
    // Only IPv4 connections are listed here, and any process's connection counts, not only the
    // panel's.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line is the column header.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State "01" is ESTABLISHED; the remote field is hex "ADDR:PORT", so "0100007F:1F90" gives
        // port 0x1F90 = 8080.
        if (state == "01" && std::strtol(remote.substr(remote.find(':') + 1).c_str(), nullptr, 16) == port) return true;
    }
    return false;
}

// When ok is false, the panel mapped no window or could not be sampled, and the other fields stay
// zero.
struct Measurement {
    bool ok = false;
    double corePercent = 0, wakeupsPerSecond = 0;
    bool connected = false;
};

Measurement measure(const std::vector<std::string> &argv, MapWatch &watch, std::chrono::seconds settle,
                    std::chrono::seconds window, int simulatorPort) {
    Measurement result;
    // Drops map events left from an earlier case, so that the wait below sees only this panel's
    // window.
    watch.forgetEvents();
    ChildProcess panel;
    // Gives the panel up to 20 s from now to map a window.
    if (!panel.start(argv) || !watch.waitForMap(Clock::now() + std::chrono::seconds(20))) return result;
    // Lets start-up work finish so that it is not counted in the window.
    std::this_thread::sleep_for(settle);
    ProcessSample before, after;
    const long switchesBefore = voluntarySwitches(panel.pid());
    const Clock::time_point start = Clock::now();
    if (!sampleProcess(panel.pid(), before)) return result;
    std::this_thread::sleep_for(window);
    if (!sampleProcess(panel.pid(), after)) return result;
    // Divides by the time actually elapsed rather than by the nominal window: 0.3 s of CPU over 30
    // s gives 1.0 %.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.wakeupsPerSecond = static_cast<double>(voluntarySwitches(panel.pid()) - switchesBefore) / seconds;
    result.corePercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
    // The check runs at the end of the window while the panel still runs; port 0 marks a case that
    // does not poll, so it is not checked.
    result.connected = simulatorPort > 0 && connectedTo(simulatorPort);
    result.ok = true;
    panel.stop();
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    // atoi turns a value that is not a number into 0.
    int seconds = 30, settleSeconds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // The i + 1 < argc test sends an option given without a value to the usage message.
        if (i + 1 < argc && option == "--seconds")
            seconds = std::atoi(argv[++i]);
        else if (i + 1 < argc && option == "--settle-seconds")
            settleSeconds = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--settle-seconds N]\n", argv[0]);
            return 2;
        }
    }
    VirtualDisplay display;
    // Without Xvfb the run counts as skipped and exits 0, not as a failure.
    if (!display.started()) {
        std::printf("panel_cpu: skipped: %s\n", display.problem().c_str());
        return 0;
    }
    MapWatch watch(display.name());
    SimProcess simulator;
    if (!watch.connected() || !simulator.started()) {
        std::fprintf(stderr, "panel_cpu: %s did not start\n", watch.connected() ? "korvatep-sim" : "the X watch");
        return 1;
    }
    // Must be set before any case starts, so that each panel inherits DISPLAY and the rest; it
    // lasts until main returns.
    const DisplayEnvironment environment(display);

    // QARNEL is looked for beside this benchmark's own executable.
    const std::string panel = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QARNEL").string();
    struct Case {
        std::string label;
        std::vector<std::string> argv;
        int port;
    };
    // Port 0 in the second case means there is no simulator connection to check.
    const Case cases[] = {
        {"QARNEL --resource " + simulator.tcpResource(),
         {panel, "--resource", simulator.tcpResource()},
         simulator.port()},
        {"QARNEL --no-instrument", {panel, "--no-instrument"}, 0},
    };
    std::printf("panel_cpu: %d s per case after %d s on the screen, Xvfb %s\n", seconds, settleSeconds,
                display.name().c_str());
    std::printf("%-58s %12s %12s %s\n", "", "% of a core", "wake-ups/s", "");
    for (const Case &c : cases) {
        const Measurement m =
            measure(c.argv, watch, std::chrono::seconds(settleSeconds), std::chrono::seconds(seconds), c.port);
        if (!m.ok) {
            std::printf("%-58s mapped no window or ended early\n", c.label.c_str());
            continue;
        }
        // The last column stays empty for the case with port 0.
        std::printf("%-58s %12.3f %12.1f %s\n", c.label.c_str(), m.corePercent, m.wakeupsPerSecond,
                    c.port == 0   ? ""
                    : m.connected ? "(connected to the simulator)"
                                  : "(NOT connected: no polling)");
    }
    return 0;
}
