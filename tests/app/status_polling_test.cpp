// The status line and the measurement timer: errorStatus with measurements
// on and off, the rotation of five readings, the window rule, the simulated
// readings, the measurements popup and the averaging.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

#include "KORVATEP.h"
#include "app_harness.h"
#include "globals.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "child_process.h"
#include "operator_input.h"
#include "sim_process.h"

using namespace app_harness;

namespace {

using Commands = std::vector<std::string>;

// Fires the main timer's callback once, at once, instead of waiting for the timer.
void tick() { ui_seam::tick(mainPanel, MAIN_TIMER); }

// With nothing answering at start-up the setpoint limits fall back to 1.0, 1.0 and 1.1, so
// readbacks these tests use, such as 10.0 or 12.5, would exceed the fields' maximum without this.
void widenSetpointLimits() {
    for (int numeric : {MAIN_VOLT_SET, MAIN_CURR_SET, MAIN_OVP_SET})
        SetCtrlAttribute(mainPanel, numeric, ATTR_MAX_VALUE, 1000.0);
}

// Runs `inMainLoop` against a scripted LAN supply whose start-up exchange has
// been forgotten.
void withScriptedSupply(const std::function<void(visa_seam::ScriptedInstrument &)> &inMainLoop) {
    // Only the identity reply is queued, so the rest of start-up times out.
    auto supply = installScriptedSupply();
    RunResult run = runQarnel(lan("127.0.0.1", 5025), [&] {
        // Forgets the start-up writes, so commandsWritten sees only what the test causes.
        supply->clearLog();
        widenSetpointLimits();
        inMainLoop(*supply);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
}

// The answer is scripted before the press because the press opens the popup; here 1 turns
// measurements on and 2 off.
void chooseMeasurements(int button) {
    ui_seam::scriptGenericAnswer(button);
    ui_seam::pressButton(mainPanel, MAIN_MEAS_BUTTON);
}

}  // namespace

// The status byte is shown in hex: 20 becomes 14, 0 becomes 00. The error text loses its number
// and quotes, with carriage return and line feed after it or a space after the comma alike.
TEST(ErrorStatus, ShowsTheStatusByteAndTheErrorMessageWithoutQuotes) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        supply.queueReply("20\n");
        supply.queueReply("-113,\"Undefined header\"\r\n");
        errorStatus();
        EXPECT_EQ(commandsWritten(supply), (Commands{"*STB1?", "SYSTEM:ERROR?"}));
        EXPECT_EQ(ctrlText(mainPanel, MAIN_STB_TEXT), "14 - Error Event Message, Message Available");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Undefined header");
        EXPECT_EQ(errorCode, -113);

        supply.queueReply("0\n");
        supply.queueReply("0, No error\n");
        errorStatus();
        EXPECT_EQ(ctrlText(mainPanel, MAIN_STB_TEXT), "00");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "No error");
        EXPECT_EQ(errorCode, 0);

        supply.queueReply("0\n");
        supply.queueReply("-241, \"Hardware missing\"\n");
        errorStatus();
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Hardware missing");
        EXPECT_EQ(errorCode, -241);
    });
}

// A failed status-byte query shows a blank; a failed error query shows the
// driver's words for the failure, never a blank.
TEST(ErrorStatus, FailedQueriesShowABlankStatusByteAndTheFailureInWordsAndKeepTheLastErrorNumber) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        supply.queueReply("0\n");
        supply.queueReply("-222,\"Data out of range\"\n");
        errorStatus();
        errorStatus();  // nothing answers
        EXPECT_EQ(ctrlText(mainPanel, MAIN_STB_TEXT), " ");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT).rfind("VI_ERROR_TMO", 0), 0u)
            << ctrlText(mainPanel, MAIN_ERROR_TEXT);
        // errorCode keeps -222 from the query answered before.
        EXPECT_EQ(errorCode, -222);
    });
}

TEST(ErrorStatus, WithMeasurementsOffReadsOnlyTheErrorQueue) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        supply.queueReply("64\n");
        supply.queueReply("0, No error\n");
        errorStatus();
        const std::string statusByte = ctrlText(mainPanel, MAIN_STB_TEXT);
        // 64 shows as 40 in hex.
        EXPECT_EQ(statusByte, "40 - Request Service");

        // With measurements off, errorStatus skips the status byte, so its text keeps the last
        // value.
        chooseMeasurements(2);
        EXPECT_EQ(measureOn, 0);
        supply.clearLog();
        supply.queueReply("-100,\"Command error\"\n");
        errorStatus();
        EXPECT_EQ(commandsWritten(supply), (Commands{"SYSTEM:ERROR?"}));
        EXPECT_EQ(ctrlText(mainPanel, MAIN_STB_TEXT), statusByte);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Command error");
    });
}

TEST(MeasurementsPopup, OffDimsAndStopsTheReadingsOnTurnsThemBack) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        chooseMeasurements(2);
        ASSERT_FALSE(ui_seam::popupsShown().empty());
        const ui_seam::PopupRecord asked = ui_seam::popupsShown().back();
        EXPECT_EQ(asked.kind, "generic");
        EXPECT_EQ(asked.title, "Measurements On/Off");
        EXPECT_EQ(asked.message, "Turning Off Measurements will disable display updates!");
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_MEAS, ATTR_DIMMED), 1);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_CURR_MEAS, ATTR_DIMMED), 1);
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());

        // A phase in mid-rotation, so resuming can be seen: nothing advances it while measurements
        // are off.
        measPhase = 3;
        tick();
        tick();
        EXPECT_TRUE(supply.writes().empty()) << "polling and the popup itself send nothing";
        EXPECT_EQ(measPhase, 3);

        // Choosing on twice checks that on while already on changes nothing.
        for (int repeat = 0; repeat < 2; ++repeat) {
            chooseMeasurements(1);
            EXPECT_EQ(measureOn, 1);
            EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_MEAS, ATTR_DIMMED), 0);
            EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_CURR_MEAS, ATTR_DIMMED), 0);
        }
        tick();
        // Phase 3 of the rotation is the current setpoint query.
        EXPECT_EQ(commandsWritten(supply), (Commands{"SOURCE1:CURRENT?"})) << "resumes at the phase it stood at";
    });
}

TEST(MeasurementTimer, TakesOneReadingPerTickInARotationOfFive) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        outputState = 1;  // CV and CC light only while the output is on
        measPhase = 0;
        voltSetting = 10.0;  // the readback's own value: kept
        currSetting = 2.2;   // another value than the readback: taken over
        SetCtrlVal(mainPanel, MAIN_VOLT_SET, 10.0);
        SetCtrlVal(mainPanel, MAIN_CURR_SET, 2.2);
        // One reply per query in rotation order: 10.0 matches voltSetting and is kept, 2.0 differs
        // from 2.2 and is taken over, condition 2 lights CC and not CV, and the output state reads
        // 1.
        for (const char *reply : {"12.5\n", "1.5\n", "10.0\n", "2.0\n", "2\n", "1\n"}) supply.queueReply(reply);

        // One reading per tick; the output switch is read back with the condition.
        const std::vector<Commands> expected = {{"MEASURE1:VOLTAGE?"},
                                                {"MEASURE1:CURRENT?"},
                                                {"SOURCE1:VOLTAGE?"},
                                                {"SOURCE1:CURRENT?"},
                                                {"STATUS1:PROTECTION:CONDITION?", "OUTPUT1:STATE?"}};
        Commands sent;
        for (const Commands &ofTick : expected) {
            tick();
            sent.insert(sent.end(), ofTick.begin(), ofTick.end());
            ASSERT_EQ(commandsWritten(supply), sent);
        }
        // After the fifth phase the rotation wraps back to 0.
        EXPECT_EQ(measPhase, 0);
        // Readings show two decimals: 12.5 as 12.50.
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "12.50");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "1.50");
        EXPECT_DOUBLE_EQ(voltSetting, 10.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 10.0);
        EXPECT_DOUBLE_EQ(currSetting, 2.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_CURR_SET), 2.0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CC_LED), 1);

        // Protection condition constant voltage: a change, so the relays are read back too.
        for (const char *reply : {"0\n", "0\n", "0\n", "1\n"}) supply.queueReply(reply);
        measPhase = 4;
        tick();
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 1);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CC_LED), 0);
    });
}

// A failed measurement is not available ("----"), never a number. The
// scripted time-outs come at once, so polling does not back off here.
TEST(MeasurementTimer, FailedReadingsShowNotAvailableOrChangeNothingAndTheRotationGoesOn) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        SetCtrlVal(mainPanel, MAIN_CV_LED, 0);
        SetCtrlVal(mainPanel, MAIN_CC_LED, 1);
        voltSetting = 3.0;
        currSetting = 4.0;
        measPhase = 0;
        for (int i = 0; i < 5; ++i) tick();  // nothing answers
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "----");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "----");
        EXPECT_DOUBLE_EQ(voltSetting, 3.0);
        EXPECT_DOUBLE_EQ(currSetting, 4.0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CC_LED), 1);
        // Five ticks wrap the phase back to 0 although every read failed.
        EXPECT_EQ(measPhase, 0);
        // One query per tick, with no error query after a failed reading.
        EXPECT_EQ(commandsWritten(supply).size(), 5u);
        for (const std::string &command : commandsWritten(supply)) EXPECT_NE(command, "SYSTEM:ERROR?");

        measPhase = 7;  // outside the rotation: the timer does nothing
        tick();
        EXPECT_EQ(commandsWritten(supply).size(), 5u);
        EXPECT_EQ(measPhase, 7);
    });
}

// The field keeps a value only while the unit reports that very value (to
// the thousandth it reports); any other readback replaces it.
TEST(MeasurementTimer, ASetpointReadBackReplacesTheFieldUnlessItIsTheFieldsOwnValue) {
    // 10.241, 10.4 and 9.6 against 10.000 all become 10.0, so no rounding keeps a near value;
    // 10.001 against 10.0 shows that the thousandth counts; 0.0 against 0.1 and 1.0 against 0.0
    // replace in both directions.
    struct Row {
        const char *readback;
        double setpoint;
        double expected;
    };
    const Row rows[] = {
        {"12.500", 12.5, 12.5},   {"10.000", 10.241, 10.0}, {"10.000", 10.4, 10.0}, {"10.000", 9.6, 10.0},
        {"10.001", 10.0, 10.001}, {"0.000", 0.0, 0.0},      {"0.0", 0.1, 0.0},      {"1.0", 0.0, 1.0},
        {"33.000", 33.0, 33.0},
    };
    withScriptedSupply([&rows](visa_seam::ScriptedInstrument &supply) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.readback) + " against " + std::to_string(row.setpoint));
            voltSetting = row.setpoint;
            SetCtrlVal(mainPanel, MAIN_VOLT_SET, row.setpoint);
            supply.queueReply(std::string(row.readback) + "\n");
            // Phase 2 is the voltage setpoint query.
            measPhase = 2;
            tick();
            EXPECT_DOUBLE_EQ(voltSetting, row.expected);
            EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), row.expected);
        }
    });
}

// A setpoint read back as no number shows no value, with the driver's words
// as the field's tool-tip, not the value it held; the next number read back
// shows again.
TEST(MeasurementTimer, ASetpointReadBackThatIsNotANumberShowsNotAvailableWithTheReason) {
    // The rotation phase that reads a setpoint, its control and its global: phase 2 voltage, phase
    // 3 current.
    struct Field {
        int phase;
        int control;
        const double *setting;
    };
    const Field fields[] = {{2, MAIN_VOLT_SET, &voltSetting}, {3, MAIN_CURR_SET, &currSetting}};
    // Replies that must count as no number, among them an empty reply, a word, a hexadecimal
    // literal and the non-finite inf, nan and overflowing 1e999.
    const char *const replies[] = {"", "OFF", "\x01\x7f", "0x10", "inf", "nan", "1e999"};
    withScriptedSupply([&](visa_seam::ScriptedInstrument &supply) {
        const auto readBack = [&](const Field &field, const std::string &reply) {
            supply.queueReply(reply + "\n");
            measPhase = field.phase;
            tick();
        };
        const auto toolTip = [](int control) { return controlWidget(mainPanel, control)->toolTip().toStdString(); };
        for (const Field &field : fields) {
            for (const char *reply : replies) {
                SCOPED_TRACE("field " + std::to_string(field.control) + ", reply \"" + reply + "\"");
                // A known number first, so the failure is seen to replace a value rather than keep
                // one.
                readBack(field, "5.000");
                ASSERT_DOUBLE_EQ(ctrlDouble(mainPanel, field.control), 5.0);
                readBack(field, reply);
                EXPECT_TRUE(std::isnan(ctrlDouble(mainPanel, field.control)));
                // The shown text is read from the spin box itself, since the control's value is
                // NaN.
                const auto *numeric = qobject_cast<QAbstractSpinBox *>(controlWidget(mainPanel, field.control));
                ASSERT_NE(numeric, nullptr);
                EXPECT_EQ(numeric->text().toStdString(), "----");
                EXPECT_NE(toolTip(field.control).find("The instrument's reply is not a number"), std::string::npos)
                    << toolTip(field.control);
                // A number afterwards restores value, global and tool-tip.
                readBack(field, "6.000");
                EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, field.control), 6.0);
                EXPECT_DOUBLE_EQ(*field.setting, 6.0);
                EXPECT_EQ(toolTip(field.control).find("not a number"), std::string::npos) << "its own again";
            }
        }
    });
}

// Without an instrument, a tick copies the setpoints to the readings, lights CV, clears CC and
// leaves measPhase as it was.
TEST(MeasurementTimer, WithoutInstrumentShowsTheSetpointsAsReadings) {
    runQarnel(noInstrument(), [] {
        voltSetting = 5.0;
        currSetting = 1.25;
        SetCtrlVal(mainPanel, MAIN_CV_LED, 0);
        SetCtrlVal(mainPanel, MAIN_CC_LED, 1);
        measPhase = 2;
        tick();
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "5.00");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "1.25");
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 1);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CC_LED), 0);
        EXPECT_EQ(measPhase, 2);

        // After measurements are turned off the readings stay at 5.00 although voltSetting
        // changes.
        chooseMeasurements(2);
        voltSetting = 7.0;
        tick();
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "5.00") << "measurements off";
    });
}

// A tick while callbacks are suspended sends nothing and keeps the phase.
TEST(MeasurementTimer, SuspendedCallbacksGetNoTick) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        measPhase = 0;
        SuspendTimerCallbacks();
        tick();
        ResumeTimerCallbacks();
        EXPECT_TRUE(supply.writes().empty());
        EXPECT_EQ(measPhase, 0);
    });
}

// Channel 5 is addressed: the status query uses unit 5 while both averaging commands name unit 1,
// each followed by a status byte query and an error query.
TEST(Averaging, ConfiguresUnitOneWhateverUnitIsAddressed) {
    withScriptedSupply([](visa_seam::ScriptedInstrument &supply) {
        std::strcpy(channelStr, "5");
        ui_seam::commitValue(mainPanel, MAIN_AVERAGE, 8);
        EXPECT_EQ(averageCount, 8);
        EXPECT_EQ(commandsWritten(supply), (Commands{"MEASURE1:VOLTAGE:AVERAGE 8", "*STB5?", "SYSTEM:ERROR?",
                                                     "MEASURE1:CURRENT:AVERAGE 8", "*STB5?", "SYSTEM:ERROR?"}));
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
    });
}

// The setpoint changes on the simulator after start-up; one rotation of five ticks from phase 0
// brings 20.0 into both the global and the field.
TEST(MeasurementTimer, FollowsTheLiveSimulatorsSetpoint) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&sim] {
        sim.command("SOURCE1:VOLTAGE 20.0");
        measPhase = 0;
        for (int i = 0; i < 5; ++i) tick();
        EXPECT_DOUBLE_EQ(voltSetting, 20.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 20.0);
    });
    EXPECT_EQ(run.exitCode, 0);
}

// During a ramp the field follows the unit; once the ramp has ended it shows
// the unit's final value after one rotation, not a value from the way down.
TEST(MeasurementTimer, AfterARampTheVoltageFieldShowsTheUnitsFinalValueWithinOneRotation) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&sim] {
        sim.command("SOURCE1:VOLTAGE 30.0");
        measPhase = 0;
        for (int i = 0; i < 5; ++i) tick();
        ASSERT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 30.0);
        // Starts a ramp on the simulator toward 10.0.
        sim.command("SOURCE1:VOLTAGE:RAMP 10.0 0.6");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int rotationsDuringRamp = 0;
        // Ticks whole rotations until the simulator reports 10.000 or ten seconds have passed.
        while (sim.command("SOURCE1:VOLTAGE?") != "10.000" && std::chrono::steady_clock::now() < limit) {
            for (int i = 0; i < 5; ++i) tick();
            ++rotationsDuringRamp;
        }
        // At least one rotation must run during the ramp, or the ramp itself would go untested.
        ASSERT_GT(rotationsDuringRamp, 0);
        // One more full rotation from phase 0 after the ramp reads the final value.
        measPhase = 0;
        for (int i = 0; i < 5; ++i) tick();
        EXPECT_DOUBLE_EQ(voltSetting, 10.0);
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 10.0);
    });
    EXPECT_EQ(run.exitCode, 0);
}

namespace {

// Runs the command-line tool on the same chain, as another program would.
void runCli(const std::string &resource, const std::vector<std::string> &arguments) {
    // The tool sits beside the program: the path up to and including its last slash is kept and
    // the tool's name appended. With no slash, rfind gives npos, npos + 1 is 0, and only the name
    // remains.
    const std::string program = QARNEL_PROGRAM_PATH;
    std::vector<std::string> argv = {program.substr(0, program.rfind('/') + 1) + "korvatep", "-r", resource};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess cli;
    ASSERT_TRUE(cli.start(argv));
    // Waits up to ten seconds; the exit code must be 0.
    EXPECT_EQ(cli.waitForExit(ChildProcess::Clock::now() + std::chrono::seconds(10)), 0);
}

}  // namespace

// Another program switches the addressed unit: the switch and the regulation
// lamps follow at once when the unit's condition shows the change (within a
// rotation, 0.5 s), a relay that changes nothing else within a few rotations
// (2 s).
TEST(MeasurementTimer, TheSwitchesFollowChangesThatAnotherProgramMakes) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&sim] {
        sim.command("SOURCE1:VOLTAGE 10");
        sim.command("SOURCE1:CURRENT 5");
        // Start-up read output and sense relay as off from the fresh simulator.
        ASSERT_EQ(ctrlInt(mainPanel, MAIN_OUTPUT), 0);
        ASSERT_EQ(ctrlInt(mainPanel, MAIN_SENSE_RELAY), 0);

        runCli(sim.tcpResource(), {"output", "on"});
        // Waits are in milliseconds scaled by QARNEL_TIMING_FACTOR, with events processed while
        // waiting so the timer runs.
        EXPECT_TRUE(processEventsUntil([] { return ctrlInt(mainPanel, MAIN_OUTPUT) == 1; },
                                       1500 * QARNEL_TIMING_FACTOR));
        EXPECT_EQ(outputState, 1);
        EXPECT_TRUE(processEventsUntil([] { return ctrlInt(mainPanel, MAIN_CV_LED) == 1; },
                                       1000 * QARNEL_TIMING_FACTOR));

        // A relay change shows no condition change, so it gets the longer wait.
        runCli(sim.tcpResource(), {"relay", "sense", "on"});
        EXPECT_TRUE(processEventsUntil([] { return ctrlInt(mainPanel, MAIN_SENSE_RELAY) == 1; },
                                       3000 * QARNEL_TIMING_FACTOR));

        runCli(sim.tcpResource(), {"output", "off"});
        EXPECT_TRUE(processEventsUntil([] { return ctrlInt(mainPanel, MAIN_OUTPUT) == 0; },
                                       1500 * QARNEL_TIMING_FACTOR));
        // Once the output is off, CV must already be off with the same change.
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 0);
    });
    EXPECT_EQ(run.exitCode, 0);
}
