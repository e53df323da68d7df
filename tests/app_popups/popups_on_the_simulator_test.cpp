// The popups against the instrument simulator over a loopback LAN socket:
// what they change in the unit, and what they show of it.
#include <string>

#include <gtest/gtest.h>

#include "app_harness.h"
#include "eventstatus_panel.h"
#include "globals.h"
#include "popup_test_support.h"
#include "pulse_panel.h"
#include "pwron_panel.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "softlimit_panel.h"
#include "uiruntime_test_seam.h"
#include "voltramp_panel.h"

using app_harness::ctrlDouble;
using app_harness::ctrlText;
using popup_test::lookOf;

namespace {

// Fixture that owns one simulator process. Each test fails in SetUp if the simulator did not
// start, then runs the front panel against the simulator's port over loopback.
class PopupsOnTheSimulator : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.started()); }

    // Runs `actions` inside the front panel's main loop on the simulator, then checks that the
    // program reached that loop and exited with 0.
    void runOnSimulator(const std::function<void()> &actions) {
        auto run = app_harness::runQarnel(app_harness::lan("127.0.0.1", sim.port()), actions);
        EXPECT_TRUE(run.mainLoopReached);
        EXPECT_EQ(run.exitCode, 0);
    }

    // Asks the simulator directly, bypassing the front panel, and parses the reply as a number;
    // std::stod throws if the reply is not numeric.
    double unitValue(const std::string &query) { return std::stod(sim.command(query)); }

    SimProcess sim;
};

TEST_F(PopupsOnTheSimulator, PowerOnValuesAreStoredAndADriftedSetpointIsPutBack) {
    runOnSimulator([&] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 10.0);
        ui_seam::commitValue(mainPanel, MAIN_CURR_SET, 4.0);

        ui_seam::pressButton(mainPanel, MAIN_POWERON_BUTTON);
        // Before anything is entered, the popup's current shows 33.0, the value stored in the
        // unit, and not the 4.0 set on the main panel.
        EXPECT_DOUBLE_EQ(ctrlDouble(pwrOnPanel, PWRON_CURR), 33.0) << "the unit's stored value";
        ui_seam::commitValue(pwrOnPanel, PWRON_VOLT, 5.0);
        ui_seam::commitValue(pwrOnPanel, PWRON_CURR, 2.0);
        ui_seam::commitValue(pwrOnPanel, PWRON_OVP, 20.0);
        // Behind the panel's back: the voltage far off, the current within 5 %.
        sim.command("SOURCE1:VOLTAGE 9.0");
        sim.command("SOURCE1:CURRENT 4.1");
        // OK stores the entered values and compares the unit's setpoints with the main panel's:
        // 9.0 is 10 % off 10.0, so the voltage is set back to 10.0, while 4.1 is only 2.5 % off
        // 4.0 and is left as it is.
        ui_seam::pressButton(pwrOnPanel, PWRON_OK);

        EXPECT_DOUBLE_EQ(unitValue("CALIBRATE1:INITIAL:VOLTAGE?"), 5.0);
        EXPECT_DOUBLE_EQ(unitValue("CALIBRATE1:INITIAL:CURRENT?"), 2.0);
        EXPECT_DOUBLE_EQ(unitValue("CALIBRATE1:INITIAL:VOLTAGE:PROTECTION?"), 20.0);
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE?"), 10.0);
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:CURRENT?"), 4.1);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "No error");
    });
}

TEST_F(PopupsOnTheSimulator, SoftLimitsAreSentAndShownAsTheUnitReadsThemBack) {
    runOnSimulator([&] {
        // The main panel shows the limit with two decimals, while the popup holds the same value
        // as a number.
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), "33.00");
        ui_seam::pressButton(mainPanel, MAIN_SOFTLIMIT_BUTTON);
        EXPECT_DOUBLE_EQ(ctrlDouble(softPanel, SOFT_VOLT), 33.0);
        ui_seam::commitValue(softPanel, SOFT_VOLT, 20.0);
        ui_seam::commitValue(softPanel, SOFT_CURR, 12.5);
        ui_seam::pressButton(softPanel, SOFT_OK);
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE:LIMIT?"), 20.0);
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:CURRENT:LIMIT?"), 12.5);
        // After OK the main panel shows the values read back from the unit, with two decimals.
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), "20.00");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_CURR), "12.50");
    });
}

TEST_F(PopupsOnTheSimulator, TriggeredVoltageWaitsForTheTriggerOfItsUnitOrOfAll) {
    const struct {
        const char *name;
        int button;
    } choices[] = {{"Global Trigger", 1}, {"Unit Trigger", 2}};
    for (const auto &choice : choices) {
        SCOPED_TRACE(choice.name);
        runOnSimulator([&] {
            const double before = unitValue("SOURCE1:VOLTAGE?");
            // The scripted prompt answer supplies the triggered voltage. Pressing the button arms
            // it and lights the V/I trigger green, while the output keeps its value until the
            // trigger fires.
            ui_seam::scriptPromptAnswer("6.5");
            ui_seam::pressButton(mainPanel, MAIN_TRIG_VOLT_BUTTON);
            EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::green);
            EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE?"), before) << "armed, not applied";

            ui_seam::scriptGenericAnswer(choice.button);
            ui_seam::pressButton(mainPanel, MAIN_VI_TRIG);
            EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE?"), 6.5);
            EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::idle);
            EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "No error");
        });
        // Runs after each run so the next choice starts again from 0 V.
        sim.command("SOURCE1:VOLTAGE 0");
    }
}

TEST_F(PopupsOnTheSimulator, TriggeredRampIsAcceptedAndFiredWithoutError) {
    runOnSimulator([&] {
        ui_seam::pressButton(mainPanel, MAIN_VOLT_RAMP_BUTTON);
        ui_seam::commitValue(voltRampPanel, VOLTRAMP_VOLT, 8.0);
        // A trigger flag of 1 makes the ramp wait, so the output stays at 0.0 until the ramp
        // trigger is pressed.
        ui_seam::commitValue(voltRampPanel, VOLTRAMP_TRIG, 1);
        ui_seam::pressButton(voltRampPanel, VOLTRAMP_OK);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "No error");
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE?"), 0.0) << "the ramp waits for its trigger";

        ui_seam::scriptGenericAnswer(2);
        ui_seam::pressButton(mainPanel, MAIN_RAMP_TRIG);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "No error");
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::idle);
    });
}

TEST_F(PopupsOnTheSimulator, EventStatusReadsTheModeFromTheUnitAndSetsIt) {
    // Sets 66 in the unit before start-up; the popup shows this enable value in hex as "42" and
    // reads it as voltage mode, while 65 ("41") is current mode.
    sim.command("STATUS1:PROTECTION:ENABLE 66");
    runOnSimulator([&] {
        ui_seam::pressButton(mainPanel, MAIN_EVENT_BUTTON);
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_VOLT_MODE), popup_test::green);
        EXPECT_EQ(ctrlText(eventPanel, EVSTAT_PROT_ENABLE_TEXT).rfind("42 - ", 0), 0u);

        ui_seam::pressButton(eventPanel, EVSTAT_CURR_MODE);
        // The current-mode button writes 65 to the enable register, and the popup shows it again
        // as "41 - ".
        EXPECT_EQ(unitValue("STATUS1:PROTECTION:ENABLE?"), 65);
        EXPECT_EQ(ctrlText(eventPanel, EVSTAT_PROT_ENABLE_TEXT).rfind("41 - ", 0), 0u);
        ui_seam::commitValue(eventPanel, EVSTAT_PROT_DELAY, 0.5);
        EXPECT_DOUBLE_EQ(unitValue("OUTPUT1:PROTECTION:DELAY?"), 0.5);
        ui_seam::pressButton(eventPanel, EVSTAT_QUIT);

        // Reopening reads the unit again, not the last button pressed.
        sim.command("STATUS1:PROTECTION:ENABLE 0");
        ui_seam::pressButton(mainPanel, MAIN_EVENT_BUTTON);
        // With the register at 0 the popup highlights normal mode, and the delay of 0.5 comes back
        // from the unit.
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_NORMAL), popup_test::green);
        EXPECT_EQ(lookOf(eventPanel, EVSTAT_CURR_MODE), popup_test::idle);
        EXPECT_DOUBLE_EQ(ctrlDouble(eventPanel, EVSTAT_PROT_DELAY), 0.5);
        ui_seam::pressButton(eventPanel, EVSTAT_QUIT);
    });
}

TEST_F(PopupsOnTheSimulator, PulseAlternatesTheUnitsVoltageAndQuitPutsTheSetVoltageBack) {
    runOnSimulator([&] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 3.0);
        ui_seam::pressButton(mainPanel, MAIN_PULSE_BUTTON);
        ui_seam::commitValue(pulsePanel, PULSE_LEVEL1, 1.0);
        ui_seam::commitValue(pulsePanel, PULSE_LEVEL2, 5.0);
        ui_seam::pressButton(pulsePanel, PULSE_START);
        // Each tick of the pulse timer sends the next level in turn: level 1 first, then level 2.
        ui_seam::tick(pulsePanel, PULSE_TIMER);
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE?"), 1.0);
        ui_seam::tick(pulsePanel, PULSE_TIMER);
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE?"), 5.0);
        ui_seam::pressButton(pulsePanel, PULSE_QUIT);
        // Quit puts back the main panel's set voltage of 3.0.
        EXPECT_DOUBLE_EQ(unitValue("SOURCE1:VOLTAGE?"), 3.0);
    });
}

}  // namespace
