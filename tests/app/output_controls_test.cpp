// The setpoint numerics, the output and relay switches and the reset button.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KORVATEP.h"
#include "app_harness.h"
#include "globals.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "sim_process.h"

using namespace app_harness;
using visa_seam::Op;

namespace {

using Commands = std::vector<std::string>;

// The three switches take int values and the numerics take doubles, so a row value of 1.0 reaches
// MAIN_OUTPUT as 1.
void commit(int control, double value) {
    if (control == MAIN_OUTPUT || control == MAIN_ISO_RELAY || control == MAIN_SENSE_RELAY)
        ui_seam::commitValue(mainPanel, control, static_cast<int>(value));
    else
        ui_seam::commitValue(mainPanel, control, value);
}

// Returns the global that the control's callback stores into. Any other control gives -1.0, which
// no row expects.
double globalOf(int control) {
    switch (control) {
    case MAIN_VOLT_SET:
        return voltSetting;
    case MAIN_CURR_SET:
        return currSetting;
    case MAIN_OVP_SET:
        return ovpSetting;
    case MAIN_OUTPUT:
        return outputState;
    case MAIN_ISO_RELAY:
        return isoRelayState;
    case MAIN_SENSE_RELAY:
        return senseRelayState;
    }
    return -1.0;
}

// A committed value and the command it must produce when the unit is 1.
struct ValueRow {
    int control;
    double value;
    const char *command;  // on unit 1
};
// MAIN_OUTPUT appears twice, first 0 and then 1, so both switch states are sent in one pass. The
// order of the rows is the order of the commits.
const ValueRow kValueRows[] = {
    {MAIN_VOLT_SET, 12.5, "SOURCE1:VOLTAGE 12.500000"},
    {MAIN_CURR_SET, 3.25, "SOURCE1:CURRENT 3.250000"},
    {MAIN_OVP_SET, 14.0, "SOURCE1:VOLTAGE:PROTECTION 14.000000"},
    {MAIN_OUTPUT, 0, "OUTPUT1:STATE 0"},
    {MAIN_ISO_RELAY, 0, "OUTPUT1:ISOLATION 0"},
    {MAIN_SENSE_RELAY, 0, "OUTPUT1:SENSE 0"},
    {MAIN_OUTPUT, 1, "OUTPUT1:STATE 1"},
};

// Gives the trigger buttons a look that differs from idle (red and green buttons with black
// labels) and sets both armed flags, so that the reset's effect on each can be seen.
void armTriggerButtons() {
    SetCtrlAttribute(mainPanel, MAIN_ABORT_TRIG, ATTR_CMD_BUTTON_COLOR, VAL_RED);
    SetCtrlAttribute(mainPanel, MAIN_VI_TRIG, ATTR_CMD_BUTTON_COLOR, VAL_GREEN);
    SetCtrlAttribute(mainPanel, MAIN_RAMP_TRIG, ATTR_CMD_BUTTON_COLOR, VAL_GREEN);
    for (int button : {MAIN_ABORT_TRIG, MAIN_VI_TRIG, MAIN_RAMP_TRIG})
        SetCtrlAttribute(mainPanel, button, ATTR_LABEL_COLOR, VAL_BLACK);
    trigVoltArmed = trigCurrArmed = 1;
}

// Idle is blue buttons with white labels. The armed flags must still be 1: the reset changes the
// buttons' look but leaves the flags as they were.
void expectTriggerButtonsIdleAndFlagsKept() {
    for (int button : {MAIN_ABORT_TRIG, MAIN_VI_TRIG, MAIN_RAMP_TRIG}) {
        EXPECT_EQ(ctrlAttributeInt(mainPanel, button, ATTR_CMD_BUTTON_COLOR), VAL_BLUE) << button;
        EXPECT_EQ(ctrlAttributeInt(mainPanel, button, ATTR_LABEL_COLOR), VAL_WHITE) << button;
    }
    EXPECT_EQ(trigVoltArmed, 1);
    EXPECT_EQ(trigCurrArmed, 1);
}

}  // namespace

// With no instrument, each commit still stores its value, and timer callbacks are not left
// suspended. The tick then shows the stored setpoints as the measured values, to two decimals:
// 12.5 becomes "12.50".
TEST(OutputControls, WithoutInstrumentKeepTheValueThatTheTimerShows) {
    runQarnel(noInstrument(), [] {
        for (const ValueRow &row : kValueRows) {
            SCOPED_TRACE(row.command);
            commit(row.control, row.value);
            EXPECT_DOUBLE_EQ(globalOf(row.control), row.value);
            EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
        }
        ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "12.50");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "3.25");
    });
}

TEST(OutputControls, SendEachValueToTheAddressedUnitThenRefreshTheStatusLine) {
    auto supply = installScriptedSupply();
    runQarnel(lan("127.0.0.1", 5025), [&supply] {
        // The maxima are raised to 100 so that the field's range does not refuse row values such
        // as the OVP's 14.0.
        for (int numeric : {MAIN_VOLT_SET, MAIN_CURR_SET, MAIN_OVP_SET})
            SetCtrlAttribute(mainPanel, numeric, ATTR_MAX_VALUE, 100.0);
        for (const ValueRow &row : kValueRows) {
            SCOPED_TRACE(row.command);
            supply->clearLog();
            commit(row.control, row.value);
            EXPECT_DOUBLE_EQ(globalOf(row.control), row.value);
            // Each command is followed by a status-byte query for the same unit and a query of the
            // error queue.
            EXPECT_EQ(commandsWritten(*supply), (Commands{row.command, "*STB1?", "SYSTEM:ERROR?"}));
        }
        // channelStr sets the unit number in every command: "12" gives SOURCE12 and *STB12?.
        std::strcpy(channelStr, "12");
        supply->clearLog();
        commit(MAIN_VOLT_SET, 2.0);
        EXPECT_EQ(commandsWritten(*supply), (Commands{"SOURCE12:VOLTAGE 2.000000", "*STB12?", "SYSTEM:ERROR?"}));
    });
}

TEST(OutputControls, AFailedCommandKeepsTheOperatorsValue) {
    auto supply = installScriptedSupply();
    runQarnel(lan("127.0.0.1", 5025), [&supply] {
        SetCtrlAttribute(mainPanel, MAIN_VOLT_SET, ATTR_MAX_VALUE, 100.0);
        // callsSoFar plus one is the number of the next write, so the voltage command itself is
        // the write that fails.
        supply->failAt(Op::Write, callsSoFar(*supply, Op::Write) + 1, static_cast<ViStatus>(0xBFFF0000));
        supply->clearLog();
        commit(MAIN_VOLT_SET, 7.5);
        // The global keeps the operator's 7.5 even though the unit refused the command.
        EXPECT_DOUBLE_EQ(voltSetting, 7.5);
        // The chain's lock asked for without waiting, the driver's nested in it, then the command.
        ASSERT_GE(supply->calls().size(), 3u);
        // The first two calls are the two locks, in this order, before the command is written.
        EXPECT_EQ(supply->calls()[0].op, Op::Lock);
        EXPECT_EQ(supply->calls()[1].op, Op::Lock);
        EXPECT_EQ(supply->calls()[2].op, Op::Write);
        EXPECT_LT(supply->calls()[2].status, 0) << "the command was refused";
    });
}

// The values are read back from the simulator through its own command channel, not from the panel.
// errorCode 0 means no error was recorded while they were sent.
TEST(OutputControls, DriveTheSimulatedUnit) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    runQarnel(lan("127.0.0.1", sim.port()), [&sim] {
        commit(MAIN_VOLT_SET, 12.5);
        commit(MAIN_CURR_SET, 3.0);
        commit(MAIN_OVP_SET, 20.0);
        commit(MAIN_OUTPUT, 1);
        commit(MAIN_ISO_RELAY, 1);
        commit(MAIN_SENSE_RELAY, 0);
        EXPECT_DOUBLE_EQ(std::stod(sim.command("SOURCE1:VOLTAGE?")), 12.5);
        EXPECT_DOUBLE_EQ(std::stod(sim.command("SOURCE1:CURRENT?")), 3.0);
        EXPECT_DOUBLE_EQ(std::stod(sim.command("SOURCE1:VOLTAGE:PROTECTION?")), 20.0);
        EXPECT_EQ(std::stoi(sim.command("OUTPUT1:STATE?")), 1);
        EXPECT_EQ(std::stoi(sim.command("OUTPUT1:ISOLATION?")), 1);
        EXPECT_EQ(std::stoi(sim.command("OUTPUT1:SENSE?")), 0);
        EXPECT_EQ(errorCode, 0) << ctrlText(mainPanel, MAIN_ERROR_TEXT);
    });
}

TEST(InstrReset, WithoutInstrumentRestoresThePowerOnValuesAndTheIdleTriggerButtons) {
    runQarnel(noInstrument(), [] {
        armTriggerButtons();
        // The first press uses the power-on values as they start, all 0.0.
        ui_seam::pressButton(mainPanel, MAIN_RESET_BUTTON);
        EXPECT_EQ(voltSetting, 0.0) << "the power-on values start at 0.0";
        EXPECT_EQ(currSetting, 0.0);
        EXPECT_EQ(ovpSetting, 0.0);
        EXPECT_EQ(ctrlDouble(mainPanel, MAIN_CURR_SET), 0.0);
        expectTriggerButtonsIdleAndFlagsKept();

        // The values are changed between the presses, so the second reset must use them as they
        // are at the moment of the press.
        pwrOnVolt = 5.0;
        pwrOnCurr = 2.0;
        pwrOnOvp = 6.0;
        ui_seam::pressButton(mainPanel, MAIN_RESET_BUTTON);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 5.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_CURR_SET), 2.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_OVP_SET), 6.0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_OUTPUT), 1) << "the switches keep their positions";
    });
}

TEST(InstrReset, ResetsClearsAndReadsBackInOrderAFailedReadbackShowsNoValue) {
    auto supply = installScriptedSupply();
    runQarnel(lan("127.0.0.1", 5025), [&supply] {
        for (int numeric : {MAIN_VOLT_SET, MAIN_CURR_SET, MAIN_OVP_SET})
            SetCtrlAttribute(mainPanel, numeric, ATTR_MAX_VALUE, 100.0);
        armTriggerButtons();
        // failAt counts from the start of the run, so the reads made before this point are counted
        // before the log is cleared.
        const int reads = callsSoFar(*supply, Op::Read);
        supply->clearLog();
        // reads: status byte and error after the reset and the clear, then
        // the voltage readback, which fails
        supply->failAt(Op::Read, reads + 5, static_cast<ViStatus>(0xBFFF0015));
        // In order, these replies answer the status and error queries after each step, with 2.5
        // for the current query and 9.5 for the protection query. The replies that come after them
        // go unused.
        for (const char *reply : {"0\n", "0, No error\n", "0\n", "0, No error\n", "0\n", "0, No error\n", "2.5\n",
                                  "0\n", "0, No error\n", "9.5\n", "0\n", "0, No error\n"})
            supply->queueReply(reply);
        ui_seam::pressButton(mainPanel, MAIN_RESET_BUTTON);
        EXPECT_EQ(commandsWritten(*supply),
                  (Commands{"*RST1", "*STB1?", "SYSTEM:ERROR?", "*CLS1", "*STB1?", "SYSTEM:ERROR?", "SOURCE1:VOLTAGE?",
                            "*STB1?", "SYSTEM:ERROR?", "SOURCE1:CURRENT?", "*STB1?", "SYSTEM:ERROR?",
                            "SOURCE1:VOLTAGE:PROTECTION?", "*STB1?", "SYSTEM:ERROR?",
                            // read back after the sequence: a reset may change the switches and
                            // the soft limits (unanswered here: the switches show they are not known)
                            "OUTPUT1:SENSE?", "OUTPUT1:ISOLATION?", "OUTPUT1:STATE?", "SOURCE1:VOLTAGE:LIMIT?"}));
        // The global stays at the power-on 0.0, while the field shows NaN after the failed
        // readback.
        EXPECT_EQ(voltSetting, 0.0);
        EXPECT_TRUE(std::isnan(ctrlDouble(mainPanel, MAIN_VOLT_SET))) << "a failed readback shows no value (\"----\")";
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_CURR_SET), 2.5);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_OVP_SET), 9.5);
        expectTriggerButtonsIdleAndFlagsKept();
        // Timer callbacks must be running again once the reset sequence has ended.
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
    });
}
