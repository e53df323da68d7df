// Typed setpoints are sent exactly or not at all: an entry outside the
// field's range or not a number is refused visibly, the field keeps the last
// committed value, and nothing goes to the unit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_harness.h"
#include "globals.h"
#include "operator_input.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "sim_process.h"

using namespace app_harness;

TEST(NumericEntry, RefusedEntriesSendNothingAndKeepTheLastValueAnAcceptedOneIsSentExactly) {
    auto supply = installScriptedSupply();
    RunResult run = runQarnel(lan("127.0.0.1", 5025), [&supply] {
        SetCtrlAttribute(mainPanel, MAIN_VOLT_SET, ATTR_MAX_VALUE, 33.0);
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 5.0);
        SetCtrlAttribute(mainPanel, MAIN_TIMER, ATTR_ENABLED, 0);  // no reading between the entries' exchanges
        supply->clearLog();
        for (const char *typed : {"99999", "1e3", "abc", "-5", "33.5"}) {
            SCOPED_TRACE(typed);
            supply->clearLog();
            ResetTextBox(mainPanel, MAIN_ERROR_TEXT, " ");
            supply->queueReply("5.000\n");  // what the unit holds, read back after the refusal
            typeIntoField(mainPanel, MAIN_VOLT_SET, typed);
            ASSERT_TRUE(processEventsUntil(
                [] { return ctrlText(mainPanel, MAIN_ERROR_TEXT).find(" refused: ") != std::string::npos; }, 3000));
            EXPECT_EQ(commandsWritten(*supply), std::vector<std::string>{"SOURCE1:VOLTAGE?"}) << "nothing set";
            EXPECT_DOUBLE_EQ(voltSetting, 5.0);
            EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 5.0) << "the unit's value is shown";
            EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_SET, ATTR_ENTRY_REFUSED), 1) << "the field is marked";
        }
        supply->clearLog();
        typeIntoField(mainPanel, MAIN_VOLT_SET, "12.5");
        ASSERT_FALSE(commandsWritten(*supply).empty());
        EXPECT_EQ(commandsWritten(*supply).front(), "SOURCE1:VOLTAGE 12.500000");
        EXPECT_DOUBLE_EQ(voltSetting, 12.5);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_SET, ATTR_ENTRY_REFUSED), 0);
    });
    EXPECT_EQ(run.exitCode, 0);
    visa_seam::removeAllScripted();
}

// A refused entry says why on the status line, in words, and the field
// returns to what the unit holds, not to a value it showed before.
TEST(NumericEntry, ARefusedEntryIsExplainedOnTheStatusLineAndTheFieldShowsTheUnitsValue) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&sim] {
        sim.command("SOURCE1:VOLTAGE 30.0");  // from another program
        voltSetting = 28.962;                 // what the panel last knew
        SetCtrlVal(mainPanel, MAIN_VOLT_SET, 28.962);
        struct Row {
            const char *typed;
            const char *message;
        };
        const Row rows[] = {
            {"50", "Voltage 50 refused: outside 0 to 33 V; the unit keeps 30.000 V"},
            {"abc", "Voltage abc refused: not a number; the unit keeps 30.000 V"},
            {"1.23456", "Voltage 1.23456 refused: more decimals than the unit takes; the unit keeps 30.000 V"},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(row.typed);
            ResetTextBox(mainPanel, MAIN_ERROR_TEXT, " ");
            typeIntoField(mainPanel, MAIN_VOLT_SET, row.typed);
            EXPECT_TRUE(processEventsUntil([&] { return ctrlText(mainPanel, MAIN_ERROR_TEXT) == row.message; }, 3000))
                << ctrlText(mainPanel, MAIN_ERROR_TEXT);
            EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 30.0);
            EXPECT_DOUBLE_EQ(voltSetting, 30.0);
        }
        EXPECT_EQ(sim.command("SOURCE1:VOLTAGE?"), "30.000") << "nothing was set";
    });
    EXPECT_EQ(run.exitCode, 0);
}
