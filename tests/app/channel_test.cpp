// Selecting the unit on the chain: the range check and its popup, the
// canonical unit number, the two simulated models, the missing unit (-241)
// and the re-reading of a present one.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KORVATEP.h"
#include "app_harness.h"
#include "globals.h"
#include "panel_expectations.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "sim_process.h"

using namespace app_harness;

namespace {

using Commands = std::vector<std::string>;

// Commits the text to the channel field as an operator's entry would, so the panel's own handling
// of it runs and any popup it raises is recorded.
void selectUnit(const std::string &entry) { ui_seam::commitText(mainPanel, MAIN_CHANNEL, entry); }

}  // namespace

// Covers zero, one past the top, non-numeric, empty, negative and an eight-digit entry; each must
// be turned away the same way.
TEST(Channel, RefusesAnEntryOutsideOneToThirtyOneAndShowsTheOldAddressAgain) {
    runQarnel(noInstrument(), [] {
        // Selecting 5 first means the refused entries are checked against an address that was
        // already changed once, yet the field and channelStr must still read "1".
        selectUnit("5");  // accepted, but without an instrument the address stays "1"
        for (const char *entry : {"0", "32", "abc", "", "-3", "99999999"}) {
            SCOPED_TRACE(entry);
            // Clearing the popups for each entry makes the count of exactly one belong to that
            // entry alone.
            ui_seam::clearPopupsShown();
            selectUnit(entry);
            const std::vector<ui_seam::PopupRecord> popups = ui_seam::popupsShown();
            ASSERT_EQ(popups.size(), 1u);
            EXPECT_EQ(popups[0].kind, "message");
            EXPECT_EQ(popups[0].title, "Channel Entry Error");
            EXPECT_EQ(popups[0].message, "Channel Range 1-31");
            EXPECT_EQ(ctrlText(mainPanel, MAIN_CHANNEL), "1");
            EXPECT_EQ(std::string(channelStr), "1");
            // The refusal popup must not leave the timer callbacks suspended once it is answered.
            EXPECT_FALSE(ui_seam::timerCallbacksSuspended()) << "the measurement timer keeps running";
        }
    });
}

TEST(Channel, WithoutInstrumentSwitchesBetweenTheTwoSimulatedModels) {
    struct Row {
        const char *entry;
        const char *identity, *softVolt, *softCurr;
        double maxVolt, maxCurr, maxOvp;
        double volt, curr, ovp;
    };
    // The rows switch the model on every entry, and "31" checks that the top of the range also
    // gives the second model. The OVP limit is a tenth above the voltage: 8.0 gives 8.8, 33.0
    // gives 36.3.
    const Row rows[] = {
        {"2", "Balmique, VQX8-125, SN987654, 2.50, 1.2", "8.0", "125.0", 8.0, 125.0, 8.8, 0.0, 100.0, 8.4},
        {"1", "Balmique, VQX33-33, SN123456, 2.50, 1.2", "33.0", "33.0", 33.0, 33.0, 36.3, 0.0, 30.0, 33.0},
        {"31", "Balmique, VQX8-125, SN987654, 2.50, 1.2", "8.0", "125.0", 8.0, 125.0, 8.8, 0.0, 100.0, 8.4},
    };
    runQarnel(noInstrument(), [&rows] {
        // Read once before switching: the revision text is expected to stay the same for both
        // models.
        const std::string revision = ctrlText(mainPanel, MAIN_REV_TEXT);
        for (const Row &row : rows) {
            SCOPED_TRACE(row.entry);
            selectUnit(row.entry);
            expectUnitTexts(revision.c_str(), row.identity, row.softVolt, row.softCurr);
            EXPECT_EQ(modelVolt, row.maxVolt);
            EXPECT_EQ(modelCurr, row.maxCurr);
            expectSetpointLimits(row.maxVolt, row.maxCurr, row.maxOvp);
            expectSetpointsShown(row.volt, row.curr, row.ovp);
            EXPECT_EQ(currSetting, row.curr);
            // The model follows the entry, but channelStr stays "1" without an instrument.
            EXPECT_EQ(std::string(channelStr), "1");
            EXPECT_TRUE(ui_seam::popupsShown().empty());
        }
    });
}

// " 7", "7x" and "07" must all be stored and shown as "7", and the unit must be read in the same
// order each time.
TEST(Channel, StoresTheUnitNumberInCanonicalFormAndReadsTheUnitInOrder) {
    auto supply = installScriptedSupply();
    runQarnel(lan("127.0.0.1", 5025), [&supply] {
        for (const char *entry : {" 7", "7x", "07"}) {
            SCOPED_TRACE(entry);
            // Clearing the log makes commandsWritten hold only this entry's commands.
            supply->clearLog();
            // Every query is preceded by a status and an error query, answered "0" and "0, No
            // error"; the replies are queued in the order the commands are written.
            supply->queueReply("0\n");
            supply->queueReply("0, No error\n");
            supply->queueReply("Balmique, VQX8-125, SN987654, 2.50, 1.2\n");  // revision
            supply->queueReply("0\n");
            supply->queueReply("0, No error\n");
            supply->queueReply("Balmique, VQX8-125, SN987654, 2.50, 1.2\n");  // identity
            // Limits 7.5 and 110 become the soft texts "7.50" and "110.00"; model 8 and 125 give
            // setpoint limits 8.0, 125.0 and 8.8; 4.5, 90 and 8.4 are the setpoints shown.
            for (const char *reply : {"0\n", "0, No error\n", "7.5\n", "110\n", "0\n", "0, No error\n", "8\n", "125\n",
                                      "0\n", "0, No error\n", "4.5\n", "0\n", "0, No error\n", "90\n", "0\n",
                                      "0, No error\n", "8.4\n", "0\n", "0, No error\n"})
                supply->queueReply(reply);
            selectUnit(entry);
            EXPECT_EQ(std::string(channelStr), "7");
            EXPECT_EQ(ctrlText(mainPanel, MAIN_CHANNEL), "7");
            // Twenty-five replies answer up to the last error query; the three switch queries
            // written after the sequence have none queued.
            EXPECT_EQ(commandsWritten(*supply),
                      (Commands{"*STB7?", "SYSTEM:ERROR?", "*IDN7?", "*STB7?", "SYSTEM:ERROR?", "*IDN7?", "*STB7?",
                                "SYSTEM:ERROR?", "SOURCE7:VOLTAGE:LIMIT?", "SOURCE7:CURRENT:LIMIT?", "*STB7?",
                                "SYSTEM:ERROR?", "CALIBRATE7:MODEL:VOLTAGE?", "CALIBRATE7:MODEL:CURRENT?", "*STB7?",
                                "SYSTEM:ERROR?", "SOURCE7:VOLTAGE?", "*STB7?", "SYSTEM:ERROR?", "SOURCE7:CURRENT?",
                                "*STB7?", "SYSTEM:ERROR?", "SOURCE7:VOLTAGE:PROTECTION?", "*STB7?", "SYSTEM:ERROR?",
                                // read back after the sequence: the new unit's switches
                                "OUTPUT7:SENSE?", "OUTPUT7:ISOLATION?", "OUTPUT7:STATE?"}));
            expectUnitTexts("Driver Revision: V1.05, 04/01/2008, CVI 8.5.0  Firmware Revision:  2.50, 1.2\n",
                            "Balmique, VQX8-125, SN987654, 2.50, 1.2\n", "7.50", "110.00");
            expectSetpointLimits(8.0, 125.0, 8.8);
            expectSetpointsShown(4.5, 90.0, 8.4);
        }
    });
}

// Nothing is queued on the scripted supply, so the identity query goes unanswered; the field shows
// a single space and the channel is still stored.
TEST(Channel, AFailedIdentificationShowsABlank) {
    auto supply = installScriptedSupply();
    runQarnel(lan("127.0.0.1", 5025), [] {
        selectUnit("3");  // nothing answers
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT), " ");
        EXPECT_EQ(std::string(channelStr), "3");
    });
}

TEST(Channel, AMissingUnitIsShownAsMissingAndStaysAddressed) {
    visa_seam::removeAllScripted();
    SimProcess sim;  // units 1 and 2 only
    ASSERT_TRUE(sim.started());
    runQarnel(lan("127.0.0.1", sim.port()), [] {
        // The CV LED is lit first so that reading 0 later shows the missing unit cleared it.
        SetCtrlVal(mainPanel, MAIN_CV_LED, 1);
        selectUnit("3");
        EXPECT_EQ(errorCode, -241);
        EXPECT_EQ(std::string(channelStr), "3");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT), "Unit 3 is not in the chain");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_REV_TEXT), " ");
        for (int control : {MAIN_OUTPUT, MAIN_ISO_RELAY, MAIN_SENSE_RELAY})
            expectSwitchNotKnown(control, "Unit 3 is not in the chain");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "----") << "a missing unit has no readings";
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "----");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), " ");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_CURR), " ");
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CC_LED), 0);
        // With the unit missing, the setpoint limits fall to 1.0, 1.0 and 1.1.
        expectSetpointLimits(1.0, 1.0, 1.1);
        expectSetpointsNotAvailable();
        EXPECT_FALSE(ui_seam::timerCallbacksSuspended());

        // A present unit chosen afterwards must bring back its identity and limits, so the missing
        // state does not stick.
        selectUnit("2");
        EXPECT_EQ(std::string(channelStr), "2");
        EXPECT_NE(ctrlText(mainPanel, MAIN_ID_TEXT).find("VQX8-125"), std::string::npos)
            << ctrlText(mainPanel, MAIN_ID_TEXT);
        expectSetpointLimits(8.0, 125.0, 8.8);
    });
}
