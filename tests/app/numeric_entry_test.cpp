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

using namespace app_harness;

TEST(NumericEntry, RefusedEntriesSendNothingAndKeepTheLastValueAnAcceptedOneIsSentExactly) {
    auto supply = installScriptedSupply();
    RunResult run = runQarnel(lan("127.0.0.1", 5025), [&supply] {
        SetCtrlAttribute(mainPanel, MAIN_VOLT_SET, ATTR_MAX_VALUE, 33.0);
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 5.0);
        supply->clearLog();
        for (const char *typed : {"99999", "1e3", "abc", "-5", "33.5"}) {
            SCOPED_TRACE(typed);
            typeIntoField(mainPanel, MAIN_VOLT_SET, typed);
            EXPECT_TRUE(supply->writes().empty()) << "nothing sent";
            EXPECT_DOUBLE_EQ(voltSetting, 5.0);
            EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 5.0) << "the last committed value is kept";
            EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_SET, ATTR_ENTRY_REFUSED), 1) << "the field is marked";
        }
        typeIntoField(mainPanel, MAIN_VOLT_SET, "12.5");
        ASSERT_FALSE(commandsWritten(*supply).empty());
        EXPECT_EQ(commandsWritten(*supply).front(), "SOURCE1:VOLTAGE 12.500000");
        EXPECT_DOUBLE_EQ(voltSetting, 12.5);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_SET, ATTR_ENTRY_REFUSED), 0);
    });
    EXPECT_EQ(run.exitCode, 0);
    visa_seam::removeAllScripted();
}
