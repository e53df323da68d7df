// The exact commands the popups send, on a scripted supply over LAN. The
// script answers only what a test queues, so start-up falls back to its
// defaults; tests that need a real rating set the one a 33 V, 33 A unit
// reports before they open a popup.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_harness.h"
#include "currramp_panel.h"
#include "eventstatus_panel.h"
#include "globals.h"
#include "popup_test_support.h"
#include "pulse_panel.h"
#include "pwron_panel.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "softlimit_panel.h"
#include "uiruntime_test_seam.h"
#include "voltramp_panel.h"

using app_harness::ctrlDouble;
using app_harness::ctrlText;
using popup_test::commandsBesideStatusLine;
using popup_test::lookOf;
using popup_test::queueStatusLine;
using Commands = std::vector<std::string>;

namespace {

// Fixture with one scripted supply per run; TearDown removes every scripted instrument so that
// none is left over for the next test.
class PopupsOnTheWire : public testing::Test {
protected:
    void TearDown() override { visa_seam::removeAllScripted(); }

    // Runs the front panel on the scripted supply; `actions` run in its main
    // loop, and `sent()` then tells what they sent.
    void runOnSupply(const std::function<void()> &actions) {
        supply = app_harness::installScriptedSupply();
        auto run = app_harness::runQarnel(app_harness::lan("127.0.0.1", 5025), [&] {
            // Sets the rating of a 33 V, 33 A unit once start-up has run on its defaults;
            // actionsStart then skips the writes made during start-up.
            modelVolt = 33.0;
            modelCurr = 33.0;
            actionsStart = mark();
            actions();
        });
        EXPECT_TRUE(run.mainLoopReached);
        EXPECT_EQ(run.exitCode, 0);
    }

    // The number of writes so far, used as the starting write for commandsFrom and the helpers
    // built on it.
    std::size_t mark() const { return supply->writes().size(); }
    // Only the commands sent since actionsStart, with the status-line refreshes left out.
    Commands sent() const { return commandsBesideStatusLine(*supply, actionsStart); }

    // Schedules a timeout on a read counted from the reads the supply has served so far, so the
    // failure lands on a read that has not happened yet.
    void failRead(int readsFromNow) {
        supply->failAt(visa_seam::Op::Read, app_harness::callsSoFar(*supply, visa_seam::Op::Read) + readsFromNow,
                       VI_ERROR_TMO);
    }

    std::shared_ptr<visa_seam::ScriptedInstrument> supply;
    std::size_t actionsStart = 0;
};

TEST_F(PopupsOnTheWire, StoringPowerOnValuesReSendsOnlySetpointsMoreThanFivePercentAway) {
    struct Row {
        const char *name;
        double setting;
        const char *readBack;  // nullptr: the readback fails
        bool reSent;
    };
    // Voltage, current and OVP rows of one OK.
    const Row cases[][3] = {
        {{"within 5 %", 10.0, "10.4", false}, {"below 5 %", 10.0, "9.0", true}, {"both zero", 0.0, "0.0", false}},
        {{"above 5 %", 10.0, "11.0", true}, {"failed readback", 10.0, nullptr, false}, {"OVP below", 12.0, "20", true}},
    };
    for (const auto &rows : cases) {
        SCOPED_TRACE(rows[0].name);
        runOnSupply([&] {
            // These are the main panel's settings that OK compares with the unit's readbacks.
            voltSetting = rows[0].setting;
            currSetting = rows[1].setting;
            ovpSetting = rows[2].setting;
            // The three stored values answer the popup's queries as it opens, followed by one
            // status-line refresh.
            supply->queueReply("1.5\n");  // the stored power-on values
            supply->queueReply("2.5\n");
            supply->queueReply("3.5\n");
            queueStatusLine(*supply);
            ui_seam::pressButton(mainPanel, MAIN_POWERON_BUTTON);
            EXPECT_DOUBLE_EQ(ctrlDouble(pwrOnPanel, PWRON_VOLT), 1.5);
            EXPECT_DOUBLE_EQ(ctrlDouble(pwrOnPanel, PWRON_OVP), 3.5);

            // Moves the mark past the opening so that sent() shows only what OK sends.
            actionsStart = mark();
            queueStatusLine(*supply);  // after storing
            // readsBefore counts the reads OK consumes before this row's readback: 2 for the
            // refresh after storing. Each row adds its readback, 2 for its refresh and 2 more when
            // it sends the value again. In the second case the voltage row adds 1+2+2, so the
            // failing current readback is read 8 from now.
            int readsBefore = 2;
            for (const Row &row : rows) {
                if (row.readBack) {
                    supply->queueReply(std::string(row.readBack) + "\n");
                } else {
                    // readsBefore + 1 is this row's readback, counted from the reads done before
                    // OK.
                    failRead(readsBefore + 1);
                }
                queueStatusLine(*supply);
                readsBefore += (row.readBack ? 1 : 0) + 2;
                if (row.reSent) {
                    queueStatusLine(*supply);
                    readsBefore += 2;
                }
            }
            ui_seam::pressButton(pwrOnPanel, PWRON_OK);
        });
        // Expects each readback query, followed by the setting only when it is sent again,
        // formatted by std::to_string with six decimals.
        Commands expected = {"SOURCE1:VOLTAGE?"};
        if (rows[0].reSent) expected.push_back("SOURCE1:VOLTAGE " + std::to_string(rows[0].setting));
        expected.push_back("SOURCE1:CURRENT?");
        if (rows[1].reSent) expected.push_back("SOURCE1:CURRENT " + std::to_string(rows[1].setting));
        expected.push_back("SOURCE1:VOLTAGE:PROTECTION?");
        if (rows[2].reSent) expected.push_back("SOURCE1:VOLTAGE:PROTECTION " + std::to_string(rows[2].setting));

        Commands besideStoring = sent();
        // Commands starting with "CALIBRATE" store the power-on values; they are dropped so that
        // only the readbacks and the re-sent setpoints are compared.
        std::erase_if(besideStoring, [](const std::string &command) { return command.rfind("CALIBRATE", 0) == 0; });
        EXPECT_EQ(besideStoring, expected);
    }
}

TEST_F(PopupsOnTheWire, SoftLimitsShownAreTheUnitsAnswerNotTheEntry) {
    runOnSupply([&] {
        ui_seam::pressButton(mainPanel, MAIN_SOFTLIMIT_BUTTON);
        ui_seam::commitValue(softPanel, SOFT_VOLT, 12.5);
        ui_seam::commitValue(softPanel, SOFT_CURR, 3.0);
        // The replies are consumed in order: a refresh, the two limit readbacks, then another
        // refresh. The unit answers 20 and 15, not the 12.5 and 3.0 entered, and the main panel
        // must show the answers.
        queueStatusLine(*supply);
        supply->queueReply("20.0\n");
        supply->queueReply("15.0\n");
        queueStatusLine(*supply);
        ui_seam::pressButton(softPanel, SOFT_OK);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), "20.00");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_CURR), "15.00");
        EXPECT_DOUBLE_EQ(softVoltLimit, 20.0);
    });
    const Commands expected = {"SOURCE1:VOLTAGE:LIMIT 12.500000", "SOURCE1:CURRENT:LIMIT 3.000000",
                               "SOURCE1:VOLTAGE:LIMIT?", "SOURCE1:CURRENT:LIMIT?"};
    EXPECT_EQ(sent(), expected);
}

TEST_F(PopupsOnTheWire, TriggerTypesFollowTheArmedFlagsAndTheChosenAddress) {
    runOnSupply([&] {
        // Unit triggers and the abort go to unit 5, while the global trigger goes to TRIGGER0, as
        // the expected commands show.
        std::strcpy(channelStr, "5");  // unit triggers and the abort go to the addressed unit
        ui_seam::clearPopupsShown();
        ui_seam::scriptGenericAnswer(2);
        // With nothing armed, answering 2 still sends "TRIGGER5:TYPE 3", the first expected
        // command.
        ui_seam::pressButton(mainPanel, MAIN_VI_TRIG);  // nothing ever set up
        const auto popups = ui_seam::popupsShown();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].kind, "generic");
        EXPECT_EQ(popups[0].title, "V/I Trigger");
        EXPECT_EQ(popups[0].message, "Select Global or Individual Unit Trigger");

        // A cancelled prompt (no answer scripted) sends and arms nothing.
        ui_seam::pressButton(mainPanel, MAIN_TRIG_CURR_BUTTON);
        EXPECT_EQ(trigCurrArmed, 0);
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());

        // A value the unit refuses is not armed.
        ui_seam::scriptPromptAnswer("50");
        // The "-222" error entry makes arming fail: the command is sent and trigVolt holds 50, but
        // trigVoltArmed stays 0 and both buttons stay idle.
        queueStatusLine(*supply, "-222,\"Data out of range\"");
        ui_seam::pressButton(mainPanel, MAIN_TRIG_VOLT_BUTTON);
        EXPECT_EQ(trigVoltArmed, 0);
        EXPECT_DOUBLE_EQ(trigVolt, 50.0);
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::idle);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::idle);

        ui_seam::scriptPromptAnswer("5");
        queueStatusLine(*supply);
        ui_seam::pressButton(mainPanel, MAIN_TRIG_VOLT_BUTTON);
        EXPECT_EQ(trigVoltArmed, 1);
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::red);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::green);

        // The global trigger with only the voltage armed sends "TRIGGER0:TYPE 1" and returns both
        // buttons to idle.
        ui_seam::scriptGenericAnswer(1);
        ui_seam::pressButton(mainPanel, MAIN_VI_TRIG);
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::idle);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::idle);

        ui_seam::scriptPromptAnswer("2.5");
        ui_seam::pressButton(mainPanel, MAIN_TRIG_CURR_BUTTON);
        ui_seam::scriptGenericAnswer(2);
        // Type 3 here combines the current just armed with the voltage flag that is still set.
        ui_seam::pressButton(mainPanel, MAIN_VI_TRIG);

        ui_seam::pressButton(mainPanel, MAIN_ABORT_TRIG);
    });
    // Trigger types: 1 for voltage alone, 2 for current alone (as the next test shows), 3 for
    // both.
    const Commands expected = {
        "TRIGGER5:TYPE 3", "SOURCE5:VOLTAGE:TRIGGERED 50.000000", "SOURCE5:VOLTAGE:TRIGGERED 5.000000",
        "TRIGGER0:TYPE 1", "SOURCE5:CURRENT:TRIGGERED 2.500000",
        "TRIGGER5:TYPE 3",  // the voltage flag stays set after firing
        "TRIGGER5:ABORT",
    };
    EXPECT_EQ(sent(), expected);
}

TEST_F(PopupsOnTheWire, ATriggeredCurrentAloneFiresTypeTwo) {
    runOnSupply([&] {
        ui_seam::scriptPromptAnswer("2.5");
        queueStatusLine(*supply);
        ui_seam::pressButton(mainPanel, MAIN_TRIG_CURR_BUTTON);
        EXPECT_EQ(lookOf(mainPanel, MAIN_VI_TRIG), popup_test::green);
        ui_seam::scriptGenericAnswer(2);
        ui_seam::pressButton(mainPanel, MAIN_VI_TRIG);
    });
    // With only the current armed, the unit trigger sends type 2, to unit 1.
    EXPECT_EQ(sent(), (Commands{"SOURCE1:CURRENT:TRIGGERED 2.500000", "TRIGGER1:TYPE 2"}));
}

TEST_F(PopupsOnTheWire, RampsRunAtOnceOrWaitForTheRampTrigger) {
    runOnSupply([&] {
        ui_seam::pressButton(mainPanel, MAIN_VOLT_RAMP_BUTTON);
        ui_seam::commitValue(voltRampPanel, VOLTRAMP_VOLT, 7.5);
        // Without the trigger flag the ramp is sent at once as "RAMP" with its voltage and time,
        // and the ramp trigger stays idle.
        ui_seam::commitValue(voltRampPanel, VOLTRAMP_TIME, 2.0);
        ui_seam::pressButton(voltRampPanel, VOLTRAMP_OK);
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::idle);

        ui_seam::pressButton(mainPanel, MAIN_CURR_RAMP_BUTTON);
        ui_seam::commitValue(currRampPanel, CURRRAMP_CURR, 4.0);
        ui_seam::commitValue(currRampPanel, CURRRAMP_TRIG, 1);
        // With the trigger flag set, the current ramp is sent as "RAMP:TRIGGERED" with a time of
        // 1.000000, since no time is entered, and both the abort and ramp trigger buttons light
        // up.
        ui_seam::pressButton(currRampPanel, CURRRAMP_OK);
        EXPECT_EQ(lookOf(mainPanel, MAIN_ABORT_TRIG), popup_test::red);
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::green);

        ui_seam::clearPopupsShown();
        ui_seam::scriptGenericAnswer(1);
        // Answer 1 fires the global ramp trigger, "TRIGGER0:RAMP".
        ui_seam::pressButton(mainPanel, MAIN_RAMP_TRIG);
        EXPECT_EQ(lookOf(mainPanel, MAIN_RAMP_TRIG), popup_test::idle);
        const auto popups = ui_seam::popupsShown();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].title, "Ramp Trigger");
        EXPECT_EQ(popups[0].message, "Select Global or Individual Unit Trigger");

        // Cancel sends nothing.
        ui_seam::pressButton(mainPanel, MAIN_VOLT_RAMP_BUTTON);
        ui_seam::commitValue(voltRampPanel, VOLTRAMP_VOLT, 3.0);
        ui_seam::pressButton(voltRampPanel, VOLTRAMP_CANCEL);

        ui_seam::scriptGenericAnswer(2);
        // After the cancel, answer 2 still sends "TRIGGER1:RAMP".
        ui_seam::pressButton(mainPanel, MAIN_RAMP_TRIG);
    });
    const Commands expected = {
        "SOURCE1:VOLTAGE:RAMP 7.500000 2.000000",
        "SOURCE1:CURRENT:RAMP:TRIGGERED 4.000000 1.000000",
        "TRIGGER0:RAMP",
        "TRIGGER1:RAMP",
    };
    EXPECT_EQ(sent(), expected);
}

TEST_F(PopupsOnTheWire, EventStatusHighlightsTheModeOfTheEnableRegisterAtEachOpening) {
    const struct {
        const char *enableRegister;
        int highlighted;
    } cases[] = {
        {"66", EVSTAT_VOLT_MODE}, {"65", EVSTAT_CURR_MODE}, {"64", EVSTAT_CURR_MODE},
        {"2", EVSTAT_NORMAL},     {"0", EVSTAT_NORMAL},
    };
    const int modeButtons[] = {EVSTAT_NORMAL, EVSTAT_VOLT_MODE, EVSTAT_CURR_MODE};
    runOnSupply([&] {
        for (const auto &mode : cases) {
            SCOPED_TRACE(mode.enableRegister);
            // Only the enable register's reply is queued, so every later query of this opening
            // fails and the popup shows the fallbacks checked below.
            supply->queueReply(std::string(mode.enableRegister) + "\n");
            ui_seam::pressButton(mainPanel, MAIN_EVENT_BUTTON);
            for (int button : modeButtons) {
                EXPECT_EQ(lookOf(eventPanel, button), button == mode.highlighted ? popup_test::green : popup_test::idle)
                    << "button " << button;
            }
            EXPECT_EQ(ctrlText(eventPanel, EVSTAT_ESR_TEXT), " ") << "a failed register query shows a blank";
            EXPECT_DOUBLE_EQ(ctrlDouble(eventPanel, EVSTAT_PROT_DELAY), 0.0) << "a failed delay query shows 0.0";
            ui_seam::pressButton(eventPanel, EVSTAT_QUIT);
        }
    });
}

TEST_F(PopupsOnTheWire, EventStatusShowsTheRegistersAndTheDelayTheUnitReports) {
    runOnSupply([&] {
        supply->queueReply("66\n");
        queueStatusLine(*supply);
        // The replies follow the expected queries: ESR 0, ESE 32 (shown as "20"), protection event
        // 0, enable 66 ("42"), condition 1 ("01") and SRE 0, each followed by a refresh.
        for (const char *reg : {"0", "32", "0", "66", "1", "0"}) {
            supply->queueReply(std::string(reg) + "\n");
            queueStatusLine(*supply);
        }
        supply->queueReply("2.5\n");
        queueStatusLine(*supply);
        ui_seam::pressButton(mainPanel, MAIN_EVENT_BUTTON);

        EXPECT_EQ(ctrlText(eventPanel, EVSTAT_ESR_TEXT), "00");
        EXPECT_EQ(ctrlText(eventPanel, EVSTAT_ESE_TEXT).rfind("20 - ", 0), 0u) << ctrlText(eventPanel, EVSTAT_ESE_TEXT);
        EXPECT_EQ(ctrlText(eventPanel, EVSTAT_PROT_ENABLE_TEXT).rfind("42 - ", 0), 0u);
        EXPECT_EQ(ctrlText(eventPanel, EVSTAT_PROT_COND_TEXT).rfind("01 - ", 0), 0u);
        EXPECT_DOUBLE_EQ(ctrlDouble(eventPanel, EVSTAT_PROT_DELAY), 2.5);
        EXPECT_DOUBLE_EQ(protDelaySetting, 2.5);
        // 8 refreshes, one after each of the eight queries.
        EXPECT_EQ(popup_test::statusLineRefreshes(*supply, actionsStart), 8);
        // eventRegValue keeps the reply of the last register read, the SRE's 0.
        EXPECT_EQ(eventRegValue, 0) << "the last register read was the service request enable";
        ui_seam::pressButton(eventPanel, EVSTAT_QUIT);
    });
    const Commands expected = {
        "STATUS1:PROTECTION:ENABLE?",
        "*ESR1?",
        "*ESE1?",
        "STATUS1:PROTECTION:EVENT?",
        "STATUS1:PROTECTION:ENABLE?",
        "STATUS1:PROTECTION:CONDITION?",
        "*SRE1?",
        "OUTPUT1:PROTECTION:DELAY?",
    };
    EXPECT_EQ(sent(), expected);
}

TEST_F(PopupsOnTheWire, ModeChangeSendsTheModeAndRefreshesTheStatusSevenTimes) {
    const struct {
        int button;
        Commands modeCommands;
    } cases[] = {
        {EVSTAT_VOLT_MODE, {"OUTPUT1:PROTECTION:FOLD 2", "STATUS1:PROTECTION:ENABLE 66"}},
        {EVSTAT_CURR_MODE, {"OUTPUT1:PROTECTION:FOLD 1", "STATUS1:PROTECTION:ENABLE 65"}},
        {EVSTAT_NORMAL, {"OUTPUT1:PROTECTION:FOLD 0", "STATUS1:PROTECTION:ENABLE 0", "*SRE1 0"}},
    };
    // After its mode commands, the popup reads these six registers again.
    const Commands registerQueries = {
        "*ESR1?", "*ESE1?", "STATUS1:PROTECTION:EVENT?", "STATUS1:PROTECTION:ENABLE?", "STATUS1:PROTECTION:CONDITION?",
        "*SRE1?"};
    runOnSupply([&] {
        ui_seam::pressButton(mainPanel, MAIN_EVENT_BUTTON);
        for (const auto &mode : cases) {
            const std::size_t before = mark();
            ui_seam::pressButton(eventPanel, mode.button);
            EXPECT_EQ(lookOf(eventPanel, mode.button), popup_test::green)
                << "the pressed button, whatever the unit said";
            // Seven refreshes whatever the mode, although normal mode sends one command more than
            // the others.
            EXPECT_EQ(popup_test::statusLineRefreshes(*supply, before), 7);
            Commands expected = mode.modeCommands;
            expected.insert(expected.end(), registerQueries.begin(), registerQueries.end());
            EXPECT_EQ(commandsBesideStatusLine(*supply, before), expected);
        }
        const std::size_t before = mark();
        // Committing the delay sends only the delay write and reads no registers again.
        ui_seam::commitValue(eventPanel, EVSTAT_PROT_DELAY, 1.5);
        EXPECT_EQ(commandsBesideStatusLine(*supply, before), Commands{"OUTPUT1:PROTECTION:DELAY 1.500000"});
        ui_seam::pressButton(eventPanel, EVSTAT_QUIT);
    });
}

TEST_F(PopupsOnTheWire, PulseSendsTheLevelsInTurnAndTheSetVoltageOnQuit) {
    runOnSupply([&] {
        // The set voltage that Quit sends back.
        voltSetting = 12.0;
        ui_seam::pressButton(mainPanel, MAIN_PULSE_BUTTON);
        ui_seam::commitValue(pulsePanel, PULSE_LEVEL1, 0.0);
        ui_seam::commitValue(pulsePanel, PULSE_LEVEL2, 5.0);
        ui_seam::commitValue(pulsePanel, PULSE_TIME, 0.5);
        ui_seam::pressButton(pulsePanel, PULSE_START);
        // Three ticks send level 1 (0), level 2 (5), then level 1 (0) again.
        for (int tick = 0; tick < 3; ++tick) ui_seam::tick(pulsePanel, PULSE_TIMER);
        // A level committed while pulsing takes effect at its next tick.
        ui_seam::commitValue(pulsePanel, PULSE_LEVEL2, 6.0);
        // The fourth tick sends level 2, which is now 6.0.
        ui_seam::tick(pulsePanel, PULSE_TIMER);
        // Start again begins with level 1.
        ui_seam::pressButton(pulsePanel, PULSE_START);
        // After Start again, the first tick sends level 1 (0.0); then Quit sends the set voltage
        // of 12.
        ui_seam::tick(pulsePanel, PULSE_TIMER);
        ui_seam::pressButton(pulsePanel, PULSE_QUIT);

        // Quit without Start sends the set voltage once.
        ui_seam::pressButton(mainPanel, MAIN_PULSE_BUTTON);
        // Quit on a second opening, without Start, sends 12 once.
        ui_seam::pressButton(pulsePanel, PULSE_QUIT);
    });
    const Commands expected = {
        "SOURCE1:VOLTAGE 0.000000",  "SOURCE1:VOLTAGE 5.000000", "SOURCE1:VOLTAGE 0.000000",
        "SOURCE1:VOLTAGE 6.000000",  "SOURCE1:VOLTAGE 0.000000", "SOURCE1:VOLTAGE 12.000000",
        "SOURCE1:VOLTAGE 12.000000",
    };
    // Compares commandsFrom, which keeps the status-line refreshes, with the full list, so any
    // refresh during pulsing would make the check fail.
    EXPECT_EQ(popup_test::commandsFrom(*supply, actionsStart), expected) << "no status-line refresh while pulsing";
}

}  // namespace
