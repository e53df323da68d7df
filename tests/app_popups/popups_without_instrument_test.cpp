// The popups without an instrument: the application keeps the values itself
// and the main panel shows them as a simulated supply's.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "app_harness.h"
#include "currramp_panel.h"
#include "eventstatus_panel.h"
#include "globals.h"
#include "popup_test_support.h"
#include "pulse_panel.h"
#include "pwron_panel.h"
#include "qarnel_panel.h"
#include "softlimit_panel.h"
#include "uiruntime_test_seam.h"
#include "voltramp_panel.h"

using app_harness::ctrlAttributeDouble;
using app_harness::ctrlAttributeInt;
using app_harness::ctrlDouble;
using app_harness::ctrlInt;
using app_harness::ctrlText;
using app_harness::runQarnel;
using popup_test::isOpen;
using popup_test::lookOf;

namespace {

// Fires one main-panel timer callback and checks the measured-voltage text it leaves. Without an
// instrument, the tests after a setpoint change expect that text to follow voltSetting.
void expectMainTick(const char *voltText) {
    ui_seam::tick(mainPanel, MAIN_TIMER);
    EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), voltText);
}

}  // namespace

// Accepting the power-on popup changes what a simulated reset restores. Yet the next opening still
// starts from the built-in defaults, not from the accepted values.
TEST(PowerOnPopupWithoutInstrument, ShowsTheBuiltInValuesAtEveryOpening) {
    // The lambda runs inside the started application. Afterwards the returned run is read for
    // mainLoopReached, exitCode and the popups shown.
    auto run = runQarnel(app_harness::noInstrument(), [] {
        ui_seam::pressButton(mainPanel, MAIN_POWERON_BUTTON);
        ASSERT_TRUE(isOpen(pwrOnPanel));
        EXPECT_DOUBLE_EQ(ctrlDouble(pwrOnPanel, PWRON_VOLT), 0.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(pwrOnPanel, PWRON_CURR), 33.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(pwrOnPanel, PWRON_OVP), 33.0);
        // Each numeric's upper bound is checked apart from its value: the voltage and current
        // numerics both stop at 33.0.
        EXPECT_DOUBLE_EQ(ctrlAttributeDouble(pwrOnPanel, PWRON_VOLT, ATTR_MAX_VALUE), 33.0);
        EXPECT_DOUBLE_EQ(ctrlAttributeDouble(pwrOnPanel, PWRON_CURR, ATTR_MAX_VALUE), 33.0);
        // 36.3 is 33.0 × 1.1, so the OVP bound sits ten percent above the voltage bound.
        // EXPECT_NEAR lets a product that is not exactly 36.3 in binary still match.
        EXPECT_NEAR(ctrlAttributeDouble(pwrOnPanel, PWRON_OVP, ATTR_MAX_VALUE), 36.3, 1e-9);
        EXPECT_EQ(lookOf(pwrOnPanel, PWRON_OK), popup_test::idle);
        EXPECT_EQ(lookOf(pwrOnPanel, PWRON_CANCEL), popup_test::idle);
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended()) << "the measurement timer runs while the popup is open";

        // commitValue acts like a user's edit: the global pwrOnVolt takes the value at once,
        // before OK is pressed.
        ui_seam::commitValue(pwrOnPanel, PWRON_VOLT, 5.0);
        EXPECT_DOUBLE_EQ(pwrOnVolt, 5.0);
        ui_seam::pressButton(pwrOnPanel, PWRON_OK);
        EXPECT_FALSE(isOpen(pwrOnPanel));

        // The simulated reset restores the accepted power-on values.
        ui_seam::pressButton(mainPanel, MAIN_RESET_BUTTON);
        // The reset copied the accepted 5.0 into the voltage setpoint.
        EXPECT_DOUBLE_EQ(voltSetting, 5.0);

        ui_seam::pressButton(mainPanel, MAIN_POWERON_BUTTON);
        // Reopening shows 0.0, not the 5.0 accepted before; Cancel then closes the popup.
        EXPECT_DOUBLE_EQ(ctrlDouble(pwrOnPanel, PWRON_VOLT), 0.0);
        ui_seam::pressButton(pwrOnPanel, PWRON_CANCEL);
        EXPECT_FALSE(isOpen(pwrOnPanel));
    });
    EXPECT_TRUE(run.mainLoopReached);
    EXPECT_EQ(run.exitCode, 0);
}

// A committed edit reaches softVoltLimit whether or not OK follows. Only OK rewrites the main
// panel's limit texts.
TEST(SoftLimitPopupWithoutInstrument, CancelKeepsTheEditUnshownAndOkShowsIt) {
    auto run = runQarnel(app_harness::noInstrument(), [] {
        ui_seam::pressButton(mainPanel, MAIN_SOFTLIMIT_BUTTON);
        ASSERT_TRUE(isOpen(softPanel));
        EXPECT_DOUBLE_EQ(ctrlDouble(softPanel, SOFT_VOLT), 0.0);
        EXPECT_DOUBLE_EQ(ctrlAttributeDouble(softPanel, SOFT_VOLT, ATTR_MAX_VALUE), 33.0);
        EXPECT_EQ(lookOf(softPanel, SOFT_OK), popup_test::idle);

        ui_seam::commitValue(softPanel, SOFT_VOLT, 12.5);
        ui_seam::pressButton(softPanel, SOFT_CANCEL);
        EXPECT_DOUBLE_EQ(softVoltLimit, 12.5);
        // The main panel still shows its starting text, "33.0", with one decimal; texts written by
        // OK carry two.
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), "33.0");

        ui_seam::pressButton(mainPanel, MAIN_SOFTLIMIT_BUTTON);
        // Unlike the power-on popup, this one reopens with the global's value, so the cancelled
        // 12.5 comes back.
        EXPECT_DOUBLE_EQ(ctrlDouble(softPanel, SOFT_VOLT), 12.5);
        ui_seam::pressButton(softPanel, SOFT_OK);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), "12.50");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_CURR), "0.00") << "a never-edited limit is the global's 0.0";
    });
    EXPECT_TRUE(run.mainLoopReached);
}

// Arming stores a prompted value and lights the abort and V/I trigger buttons. Firing copies the
// value into the setpoint and turns both lights off, while the armed flag stays set.
TEST(TriggersWithoutInstrument, FiringCopiesTheArmedValuesIntoTheSetpoints) {
    auto run = runQarnel(app_harness::noInstrument(), [] {
        // The answer is queued before the button press, because the press opens the prompt that
        // consumes it.
        ui_seam::scriptPromptAnswer("5.0");
        ui_seam::pressButton(mainPanel, MAIN_TRIG_VOLT_BUTTON);
        EXPECT_EQ(trigVoltArmed, 1);
        EXPECT_DOUBLE_EQ(trigVolt, 5.0);
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::red);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::green);
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::idle);
        EXPECT_EQ(lookOf(mainPanel, MAIN_TRIG_VOLT_BUTTON), popup_test::idle);
        // Kept so the check after firing can show that the setpoint numeric did not move, even
        // though voltSetting did.
        const double shownSetpoint = ctrlDouble(mainPanel, MAIN_VOLT_SET);

        ui_seam::pressButton(mainPanel, MAIN_VI_TRIG);
        EXPECT_DOUBLE_EQ(voltSetting, 5.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), shownSetpoint) << "the numeric is not updated";
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::idle);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::idle);
        EXPECT_EQ(trigVoltArmed, 1) << "firing does not clear the flag";
        // The next main timer tick shows the new setpoint with two decimals.
        expectMainTick("5.00");

        // An answer without a leading number arms 0.0.
        ui_seam::scriptPromptAnswer("abc");
        ui_seam::pressButton(mainPanel, MAIN_TRIG_CURR_BUTTON);
        EXPECT_EQ(trigCurrArmed, 1);
        EXPECT_DOUBLE_EQ(trigCurr, 0.0);

        // Abort clears both lights while the current trigger is still armed; the timer callbacks
        // stay live.
        ui_seam::pressButton(mainPanel, MAIN_ABORT_TRIG);
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::idle);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::idle);
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
    });
    // ASSERT rather than EXPECT, so the popup list is never indexed after a run that did not reach
    // the main loop. popups holds the two prompts in the order they opened.
    ASSERT_TRUE(run.mainLoopReached);
    ASSERT_GE(run.popups.size(), 2u);
    EXPECT_EQ(run.popups[0].kind, "prompt");
    EXPECT_EQ(run.popups[0].title, "Triggered Voltage");
    EXPECT_EQ(run.popups[0].message, "Enter Voltage");
    EXPECT_EQ(run.popups[1].title, "Triggered Current");
    EXPECT_EQ(run.popups[1].message, "Enter Current");
}

// One row per ramp popup, so a single test body covers both voltage and current.
struct RampCase {
    const char *name;
    int openButton;
    // A pointer to the global panel handle. It is dereferenced inside the lambda while the
    // application runs, not copied when the suite is instantiated.
    int *panel;
    int levelControl, timeControl, triggerControl, okControl;
    // The global setpoint the ramp's level ends in: voltSetting or currSetting.
    double *setting;
};

// Lets gtest print a failing case by its name instead of by the struct's bytes.
void PrintTo(const RampCase &ramp, std::ostream *out) { *out << ramp.name; }

class RampPopupWithoutInstrument : public testing::TestWithParam<RampCase> {};

// With trigger off, OK applies the level at once. With trigger on, OK leaves the setpoint alone
// and lights the abort and ramp-trigger buttons; the level is applied when the ramp trigger is
// pressed.
TEST_P(RampPopupWithoutInstrument, ImmediateRampJumpsAndTriggeredRampWaitsForTheRampTrigger) {
    const RampCase ramp = GetParam();
    auto run = runQarnel(app_harness::noInstrument(), [&] {
        ui_seam::pressButton(mainPanel, ramp.openButton);
        ASSERT_TRUE(isOpen(*ramp.panel));
        EXPECT_EQ(ctrlAttributeInt(*ramp.panel, ramp.triggerControl, ATTR_ON_COLOR), 0xFF0000);
        EXPECT_DOUBLE_EQ(ctrlAttributeDouble(*ramp.panel, ramp.levelControl, ATTR_MAX_VALUE), 33.0);
        // A 2.0 s ramp time is committed, yet the check after OK already expects the level in
        // place.
        ui_seam::commitValue(*ramp.panel, ramp.levelControl, 7.5);
        ui_seam::commitValue(*ramp.panel, ramp.timeControl, 2.0);
        ui_seam::pressButton(*ramp.panel, ramp.okControl);
        EXPECT_DOUBLE_EQ(*ramp.setting, 7.5) << "an immediate ramp sets the level at once";
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::idle);

        // Every opening starts from a fresh ramp.
        ui_seam::pressButton(mainPanel, ramp.openButton);
        // The second opening shows level 0.0, time 1.0 and trigger off, not the 7.5 and 2.0 just
        // accepted.
        EXPECT_DOUBLE_EQ(ctrlDouble(*ramp.panel, ramp.levelControl), 0.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(*ramp.panel, ramp.timeControl), 1.0);
        EXPECT_EQ(ctrlInt(*ramp.panel, ramp.triggerControl), 0);
        ui_seam::commitValue(*ramp.panel, ramp.levelControl, 9.0);
        ui_seam::commitValue(*ramp.panel, ramp.triggerControl, 1);
        ui_seam::pressButton(*ramp.panel, ramp.okControl);
        EXPECT_DOUBLE_EQ(*ramp.setting, 7.5) << "a triggered ramp waits";
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::red);
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::green);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::idle);

        // Firing the ramp trigger moves the setpoint from 7.5 to the armed 9.0 and clears both
        // lights.
        ui_seam::pressButton(mainPanel, MAIN_RAMP_TRIG);
        EXPECT_DOUBLE_EQ(*ramp.setting, 9.0);
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::idle);
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::idle);
    });
    EXPECT_TRUE(run.mainLoopReached);
}

// Two instances, each pointing at the globals of its own popup.
INSTANTIATE_TEST_SUITE_P(VoltageAndCurrent, RampPopupWithoutInstrument,
                         testing::Values(RampCase{"Voltage", MAIN_VOLT_RAMP_BUTTON, &voltRampPanel, VOLTRAMP_VOLT,
                                                  VOLTRAMP_TIME, VOLTRAMP_TRIG, VOLTRAMP_OK, &voltSetting},
                                         RampCase{"Current", MAIN_CURR_RAMP_BUTTON, &currRampPanel, CURRRAMP_CURR,
                                                  CURRRAMP_TIME, CURRRAMP_TRIG, CURRRAMP_OK, &currSetting}),
                         [](const testing::TestParamInfo<RampCase> &paramInfo) {
                             // The test-name suffix becomes Voltage or Current; both are plain
                             // alphanumeric, as gtest requires.
                             return std::string(paramInfo.param.name);
                         });

TEST(EventStatusPopupWithoutInstrument, OpensInNormalModeWithNeutralTextsAndFollowsTheButtons) {
    // The six register text boxes, each expected to show "00" with no instrument to read from.
    const int textBoxes[] = {EVSTAT_ESR_TEXT,         EVSTAT_ESE_TEXT,       EVSTAT_PROT_EVENT_TEXT,
                             EVSTAT_PROT_ENABLE_TEXT, EVSTAT_PROT_COND_TEXT, EVSTAT_SRE_TEXT};
    auto run = runQarnel(app_harness::noInstrument(), [&] {
        ui_seam::pressButton(mainPanel, MAIN_EVENT_BUTTON);
        ASSERT_TRUE(isOpen(eventPanel));
        // The popup opens with Normal lit. Pressing a mode button moves the light to that button.
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_NORMAL), popup_test::green);
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_VOLT_MODE), popup_test::idle);
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_CURR_MODE), popup_test::idle);
        for (int box : textBoxes) EXPECT_EQ(ctrlText(eventPanel, box), "00") << "text box " << box;

        ui_seam::pressButton(eventPanel, EVSTAT_VOLT_MODE);
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_VOLT_MODE), popup_test::green);
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_NORMAL), popup_test::idle);

        // The protection delay reaches protDelaySetting on commit, with no OK button involved.
        ui_seam::commitValue(eventPanel, EVSTAT_PROT_DELAY, 2.5);
        EXPECT_DOUBLE_EQ(protDelaySetting, 2.5);
        ui_seam::pressButton(eventPanel, EVSTAT_QUIT);
        EXPECT_FALSE(isOpen(eventPanel));
        // Quit leaves the timer callbacks running.
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
    });
    EXPECT_TRUE(run.mainLoopReached);
}

// Start hands the measurement display from the main timer to the pulse timer, and Quit hands it
// back. The popup keeps its last levels and time for the next opening.
TEST(PulsePopupWithoutInstrument, ShowsTheLevelsAlternatelyAndHandsBackToTheMeasurementTimer) {
    auto run = runQarnel(app_harness::noInstrument(), [] {
        ui_seam::pressButton(mainPanel, MAIN_PULSE_BUTTON);
        ASSERT_TRUE(isOpen(pulsePanel));
        EXPECT_TRUE(ui_seam::timerCallbacksSuspended()) << "no timer runs until Start or Quit";
        EXPECT_DOUBLE_EQ(ctrlDouble(pulsePanel, PULSE_TIME), 1.0);
        EXPECT_DOUBLE_EQ(ctrlAttributeDouble(pulsePanel, PULSE_LEVEL2, ATTR_MAX_VALUE), 33.0);
        EXPECT_EQ(lookOf(pulsePanel, PULSE_START), popup_test::idle);

        ui_seam::commitValue(pulsePanel, PULSE_LEVEL1, 1.0);
        ui_seam::commitValue(pulsePanel, PULSE_LEVEL2, 5.0);
        // 0.5 s per level, which becomes the pulse timer's interval.
        ui_seam::commitValue(pulsePanel, PULSE_TIME, 0.5);
        ui_seam::pressButton(pulsePanel, PULSE_START);
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
        // Callbacks are no longer suspended, but the main timer is disabled, so only PULSE_TIMER
        // updates the main panel.
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_TIMER, ATTR_ENABLED), 0);
        EXPECT_EQ(ctrlAttributeInt(pulsePanel, PULSE_TIMER, ATTR_ENABLED), 1);
        EXPECT_DOUBLE_EQ(ctrlAttributeDouble(pulsePanel, PULSE_TIMER, ATTR_INTERVAL), 0.5);

        // Each pulse tick switches level, starting with level 1. The main panel's voltage text
        // shows the level just applied: 1.0, 5.0, 1.0, 5.0.
        const char *expected[] = {"1.00", "5.00", "1.00", "5.00"};
        for (const char *text : expected) {
            ui_seam::tick(pulsePanel, PULSE_TIMER);
            EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), text);
        }

        ui_seam::pressButton(pulsePanel, PULSE_QUIT);
        EXPECT_FALSE(isOpen(pulsePanel));
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_TIMER, ATTR_ENABLED), 1);
        // The main timer is back and shows 0.00, since voltSetting was never changed in this run.
        expectMainTick("0.00");

        // The values committed at this opening are shown at the next.
        ui_seam::pressButton(mainPanel, MAIN_PULSE_BUTTON);
        EXPECT_DOUBLE_EQ(ctrlDouble(pulsePanel, PULSE_LEVEL1), 1.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(pulsePanel, PULSE_LEVEL2), 5.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(pulsePanel, PULSE_TIME), 0.5);
        ui_seam::pressButton(pulsePanel, PULSE_QUIT);
    });
    EXPECT_TRUE(run.mainLoopReached);
}

// A time of 0.0 is refused with one message, and neither timer's enabled state changes.
TEST(PulsePopupWithoutInstrument, RefusesToStartWithATimeOfZero) {
    auto run = runQarnel(app_harness::noInstrument(), [] {
        ui_seam::pressButton(mainPanel, MAIN_PULSE_BUTTON);
        ui_seam::commitValue(pulsePanel, PULSE_TIME, 0.0);
        // Popups from earlier steps are dropped, so only what Start shows is counted.
        ui_seam::clearPopupsShown();
        ui_seam::pressButton(pulsePanel, PULSE_START);

        const auto popups = ui_seam::popupsShown();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].kind, "message");
        EXPECT_EQ(popups[0].message, "Pulse not started: the time per level must be greater than 0 s.");
        // The pulse timer stays off and the main timer stays on.
        EXPECT_EQ(ctrlAttributeInt(pulsePanel, PULSE_TIMER, ATTR_ENABLED), 0);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_TIMER, ATTR_ENABLED), 1);
        EXPECT_TRUE(ui_seam::timerCallbacksSuspended()) << "the popup stays open and idle";

        ui_seam::pressButton(pulsePanel, PULSE_QUIT);
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
    });
    EXPECT_TRUE(run.mainLoopReached);
}
