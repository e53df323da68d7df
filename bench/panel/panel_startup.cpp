// panel_startup: how long the front panel takes to map its first window,
// and how much memory it then holds, against a minimal Qt 6 main window
// built in the same tree, both on one private Xvfb server, interleaved.
//
//   panel_startup [--rounds N] [--settle-ms MS] [-- PANEL ARGUMENTS...]
//
// The panel runs as "QARNEL --no-instrument" unless arguments are given.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "process_sample.h"
#include "x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
// Counted from the moment the child is started.
constexpr auto kMapLimit = std::chrono::seconds(20);

// Each of the three vectors gains one value per round that is kept, so they stay the same length.
struct Program {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> mapMs, residentMiB, cpuMsToMap;
};

// atMap is taken as soon as the window maps, settled after the settle delay; mapped ends false if
// the settled sample fails.
struct Launch {
    bool mapped = false;
    double mapMs = 0;
    ProcessSample atMap, settled;
};

Launch launch(const Program &program, MapWatch &watch, std::chrono::milliseconds settle) {
    Launch result;
    watch.forgetEvents();
    ChildProcess child;
    const Clock::time_point start = Clock::now();
    if (!child.start(program.argv)) return result;
    result.mapped = watch.waitForMap(start + kMapLimit);
    // On a timeout this is about 20000 ms, but such a launch is dropped anyway because mapped is
    // false.
    result.mapMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The result is ignored; if this fails, atMap keeps its zeros.
    sampleProcess(child.pid(), result.atMap);
    std::this_thread::sleep_for(settle);
    result.mapped = result.mapped && sampleProcess(child.pid(), result.settled);
    child.stop();
    return result;
}

// Takes a copy so that sorting leaves the caller's order alone. {3,1,2,4} sorts to 1,2,3,4, middle
// is 2, giving (2+3)/2 = 2.5; an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 15;
    int settleMs = 500;
    // Anything after "--" replaces this default entirely, even when nothing follows.
    std::vector<std::string> panelArguments{"--no-instrument"};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--") {
            panelArguments.assign(argv + i + 1, argv + argc);
            break;
        }
        if (i + 1 < argc && option == "--rounds")
            rounds = std::atoi(argv[++i]);
        else if (i + 1 < argc && option == "--settle-ms")
            settleMs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--settle-ms MS] [-- PANEL ARGUMENTS...]\n", argv[0]);
            return 2;
        }
    }
    VirtualDisplay display;
    if (!display.started()) {
        std::printf("panel_startup: skipped: %s\n", display.problem().c_str());
        return 0;
    }
    MapWatch watch(display.name());
    if (!watch.connected()) {
        std::fprintf(stderr, "panel_startup: cannot watch the X server %s\n", display.name().c_str());
        return 1;
    }
    const DisplayEnvironment environment(display);

    const std::filesystem::path directory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // The first is the yardstick, the last the panel; those between show
    // what a line of text adds, and what the main panel's file costs when
    // Qt's loader alone shows it.
    const std::string minimal = (directory / "minimal_qt_window").string();
    // Index 0 must stay the minimal window: every ratio below divides by launches[0].
    std::vector<Program> programs{{"minimal Qt 6 window", {minimal}, {}, {}, {}},
                                  {"minimal window with text", {minimal, "--text"}, {}, {}, {}},
                                  {"QARNEL.uir by Qt's loader",
                                   {(directory / "panel_file_window").string(), (directory / "QARNEL.uir").string()},
                                   {},
                                   {},
                                   {}},
                                  {"QARNEL", {(directory / "QARNEL").string()}, {}, {}, {}}};
    // The reference stays valid because programs is never resized after this point.
    Program &panel = programs.back();
    for (const std::string &argument : panelArguments) {
        panel.argv.push_back(argument);
        panel.label += " " + argument;
    }
    const auto settle = std::chrono::milliseconds(settleMs);
    // A program that fails here ends the run, because without it no round could be complete.
    for (Program &program : programs) {  // untimed: fills the page cache
        if (!launch(program, watch, settle).mapped) {
            std::fprintf(stderr, "panel_startup: %s mapped no window within %lld s\n", program.label.c_str(),
                         static_cast<long long>(kMapLimit.count()));
            return 1;
        }
    }
    // Per program, each round's value over the yardstick's in that round.
    std::vector<std::vector<double>> timeRatios(programs.size()), memoryRatios(programs.size());
    int roundsDone = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Launch> launches(programs.size());
        for (std::size_t i = 0; i < programs.size(); ++i) {
            // Each round starts one program later: with 4 programs, round 1 runs 1, 2, 3, 0, so no
            // program always goes first.
            const std::size_t which = (i + static_cast<std::size_t>(round)) % programs.size();
            launches[which] = launch(programs[which], watch, settle);
        }
        // The whole round is dropped if any launch fails, which keeps the ratios paired within one
        // round.
        if (std::any_of(launches.begin(), launches.end(), [](const Launch &l) { return !l.mapped; })) continue;
        ++roundsDone;
        for (std::size_t which = 0; which < programs.size(); ++which) {
            programs[which].mapMs.push_back(launches[which].mapMs);
            programs[which].residentMiB.push_back(launches[which].settled.residentMiB);
            programs[which].cpuMsToMap.push_back(launches[which].atMap.cpuSeconds * 1000);
            // The yardstick's own ratios are always 1.
            timeRatios[which].push_back(launches[which].mapMs / launches[0].mapMs);
            memoryRatios[which].push_back(launches[which].settled.residentMiB / launches[0].settled.residentMiB);
        }
    }
    double load[3] = {};
    // If getloadavg fails, the values stay at 0.
    getloadavg(load, 3);
    std::printf("panel_startup: %d interleaved rounds on Xvfb %s (load average %.2f %.2f %.2f)\n", roundsDone,
                display.name().c_str(), load[0], load[1], load[2]);
    std::printf("%-30s %13s %13s %8s %8s %8s %9s\n", "", "first map ms", "(min-max)", "× time", "RSS MiB", "× RSS",
                "CPU ms");
    // The roundsDone guard matters: with no rounds kept, min_element and max_element would return
    // end and be dereferenced.
    for (std::size_t which = 0; which < programs.size() && roundsDone > 0; ++which) {
        const Program &program = programs[which];
        std::printf("%-30s %13.1f %6.1f-%-6.1f %8.2f %8.1f %8.2f %9.0f\n", program.label.c_str(), median(program.mapMs),
                    *std::min_element(program.mapMs.begin(), program.mapMs.end()),
                    *std::max_element(program.mapMs.begin(), program.mapMs.end()), median(timeRatios[which]),
                    median(program.residentMiB), median(memoryRatios[which]), median(program.cpuMsToMap));
    }
    std::printf(
        "× time, × RSS: the median over the rounds of the value over the minimal window's in the same "
        "round.\n");
    // The CPU figure can only move in steps of a clock tick, since /proc counts in ticks.
    std::printf(
        "first map: from fork to the X server's MapNotify; RSS: VmRSS %d ms after the map; "
        "CPU: user + system time until the map (10 ms ticks).\n",
        settleMs);
    return 0;
}
