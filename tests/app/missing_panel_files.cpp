// Start-up when a panel file is missing beside the program. Built twice, into
// directories that hold no panel file or only the interface popup's.
#include <gtest/gtest.h>

#include "app_harness.h"
#include "scripted_supply.h"

using namespace app_harness;

#if QARNEL_WITH_INTERFACE_POPUP

TEST(MissingMainPanel, EndsWithMinusOneWithoutMessage) {
    RunResult run = runQarnel(noInstrument());
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.mainLoopReached);
    EXPECT_TRUE(run.popups.empty());
}

TEST(MissingMainPanel, LeavesNoSessionOpen) {
    auto supply = installScriptedSupply();
    RunResult run = runQarnel(lan("127.0.0.1", 5025));
    EXPECT_EQ(run.exitCode, -1);
    ASSERT_FALSE(supply->calls().empty());
    EXPECT_EQ(supply->calls().back().op, visa_seam::Op::Close);
    visa_seam::removeAllScripted();
}

#else

TEST(MissingInterfacePopup, EndsWithMinusOneAfterItsMessage) {
    RunResult run = runQarnel(noInstrument());
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.mainLoopReached);
    ASSERT_EQ(run.popups.size(), 1u);
    EXPECT_EQ(run.popups[0].kind, "message");
    EXPECT_EQ(run.popups[0].title, "Error");
    EXPECT_EQ(run.popups[0].message, "Loading Instrument Interface Panel");
}

#endif
