// Every popup opened while its panel file is missing: this program runs from
// a directory without the popups' files. The operator gets the popup's
// "Error" message, the callback returns -1, the timers run again, and
// nothing is sent to the unit.
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app_harness.h"
#include "globals.h"
#include "popups.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "uiruntime_test_seam.h"

namespace {

struct Opener {
    const char *name;
    CtrlCallbackPtr callback;
    int button;
    const char *message;
};

const Opener openers[] = {
    {"PowerOn", PowerOn, MAIN_POWERON_BUTTON, "Loading Power On panel"},
    {"PrgmLimits", PrgmLimits, MAIN_SOFTLIMIT_BUTTON, "Loading Softpanel"},
    {"RampVoltSetup", RampVoltSetup, MAIN_VOLT_RAMP_BUTTON, "Loading Voltage Ramp Panel"},
    {"RampCurrSetup", RampCurrSetup, MAIN_CURR_RAMP_BUTTON, "Loading Current Ramp Panel"},
    {"EventEnable", EventEnable, MAIN_EVENT_BUTTON, "Loading Event Status Panel"},
    {"Pulse", Pulse, MAIN_PULSE_BUTTON, "Loading Pulse Panel"},
};

void PrintTo(const Opener &opener, std::ostream *out) { *out << opener.name; }

void expectRefusedOpening(const Opener &opener) {
    const int panelsBefore = static_cast<int>(ui_seam::openPanels().size());
    ui_seam::clearPopupsShown();
    EXPECT_EQ(opener.callback(mainPanel, opener.button, EVENT_COMMIT, nullptr, 0, 0), -1);
    const auto popups = ui_seam::popupsShown();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].kind, "message");
    EXPECT_EQ(popups[0].title, "Error");
    EXPECT_EQ(popups[0].message, opener.message);
    EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
    EXPECT_EQ(static_cast<int>(ui_seam::openPanels().size()), panelsBefore);
}

class MissingPopupPanel : public testing::TestWithParam<Opener> {
protected:
    // Panel files are also looked up in the working directory: work where
    // the program lies, so that none is found whoever starts it from where.
    static void SetUpTestSuite() {
        std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    }
    void TearDown() override { visa_seam::removeAllScripted(); }
};

TEST_P(MissingPopupPanel, WithoutInstrumentTellsTheOperatorAndReturnsMinusOne) {
    auto run = app_harness::runQarnel(app_harness::noInstrument(), [&] { expectRefusedOpening(GetParam()); });
    EXPECT_TRUE(run.mainLoopReached);
    EXPECT_EQ(run.exitCode, 0);
}

TEST_P(MissingPopupPanel, WithInstrumentSendsNothing) {
    auto unit = app_harness::installScriptedSupply();
    auto run = app_harness::runQarnel(app_harness::lan("127.0.0.1", 5025), [&] {
        unit->clearLog();
        expectRefusedOpening(GetParam());
        EXPECT_TRUE(unit->writes().empty());
    });
    EXPECT_TRUE(run.mainLoopReached);
}

INSTANTIATE_TEST_SUITE_P(EveryPopup, MissingPopupPanel, testing::ValuesIn(openers),
                         [](const testing::TestParamInfo<Opener> &paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

}  // namespace
