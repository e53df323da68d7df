// QARNEL's command line: --help and --version answer without a window,
// --resource connects as the interface popup would (and a bad name fails as
// it would), --no-instrument starts on the simulated supply.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_harness.h"
#include "child_process.h"
#include "globals.h"
#include "link_state.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "visa_test_seam.h"

using namespace app_harness;

namespace {

// exitCode keeps -1 when the program could not be started.
struct Printed {
    std::vector<std::string> lines;
    int exitCode = -1;
};

// Runs the program with `arguments` where no display can be opened: any
// attempt to open a window would end it with -1.
Printed runWithoutDisplay(const std::vector<std::string> &arguments) {
    // The platform is set to xcb with both display variables removed, so any window the program
    // opens ends it instead of showing.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<std::string> argv = {QARNEL_PROGRAM_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess program;
    Printed printed;
    if (!program.start(argv)) return printed;
    // Reading and waiting share one deadline, so the whole child run is bounded by 20 seconds.
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(20);
    std::string line;
    while (program.readLine(line, deadline)) printed.lines.push_back(line);
    printed.exitCode = program.waitForExit(deadline);
    // Overwritten here because the in-process runs set the platform without overwriting, and xcb
    // would otherwise stay for them.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return printed;
}

// rfind from position 0 matches only when the line begins with `start`.
bool printedLineStarting(const Printed &printed, const std::string &start) {
    for (const std::string &line : printed.lines)
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace

TEST(CommandLine, HelpPrintsTheUsageAndEndsWithoutOpeningAWindow) {
    const Printed printed = runWithoutDisplay({"--help"});
    EXPECT_EQ(printed.exitCode, 0);
    EXPECT_TRUE(printedLineStarting(printed, "Usage: QARNEL"));
    EXPECT_TRUE(printedLineStarting(printed, "  --resource NAME"));
    EXPECT_TRUE(printedLineStarting(printed, "  --no-instrument"));
}

TEST(CommandLine, VersionPrintsTheVersionAndEnds) {
    const Printed printed = runWithoutDisplay({"--version"});
    EXPECT_EQ(printed.exitCode, 0);
    // The version is printed as exactly one line.
    ASSERT_EQ(printed.lines.size(), 1u);
    EXPECT_TRUE(printedLineStarting(printed, "QARNEL 1."));
}

// A --resource without its name, and --resource together with --no-instrument, must each end with
// 2 before any window.
TEST(CommandLine, AWrongUseEndsWithTwoAndNoWindow) {
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"--resource"}, {"--resource", "GPIB::5::INSTR", "--no-instrument"}}) {
        EXPECT_EQ(runWithoutDisplay(arguments).exitCode, 2) << arguments.front();
    }
}

TEST(CommandLine, ResourceConnectsWithoutTheInterfacePopup) {
    // Clears any scripted supply left by another test, so the session goes to the simulator
    // process.
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnelWithArguments({"--resource", sim.tcpResource()}, [] {
        // A userIFPanel of 0 shows that the interface popup was never loaded.
        EXPECT_EQ(userIFPanel, 0) << "no interface popup";
        EXPECT_EQ(interfaceSel, 3);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkConnectedText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT).rfind("Balmique", 0), 0u);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
    EXPECT_TRUE(run.popups.empty());
}

TEST(CommandLine, NoInstrumentStartsOnTheSimulatedSupply) {
    RunResult run = runQarnelWithArguments({"--no-instrument"}, [] {
        EXPECT_EQ(userIFPanel, 0);
        EXPECT_EQ(interfaceSel, 0);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT), "Balmique, VQX33-33, SN123456, 2.50, 1.2");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkNoInstrumentText);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
}

TEST(CommandLine, ABadResourceNameIsExplainedAndTheInterfacePopupOffersAnother) {
    visa_seam::removeAllScripted();
    // The bad name raises one error popup, then the interface popup is shown and answered with no
    // instrument, so the main loop is still reached and the exit code is 0.
    RunResult run = runQarnelChoosing({"--resource", "NOSUCH::0::INSTR"}, {noInstrument()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
    ASSERT_EQ(run.popups.size(), 1u);
    EXPECT_EQ(run.popups[0].title, "Error");
    EXPECT_EQ(run.popups[0].message.rfind("Initializing KORVATEP Session/Instrument - ", 0), 0u);
}
