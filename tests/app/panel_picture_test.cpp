// Saves pictures of the interface popup and of the main panel as build
// artefacts, so that anyone can look at the panels without a display.
#include <string>

#include <gtest/gtest.h>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "app_harness.h"
#include "globals.h"
#include "link_state.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "sim_process.h"

using namespace app_harness;

namespace {

// An ASSERT failing here ends only this helper, and the test goes on without the picture. mkpath
// also succeeds when the directory already exists.
void savePicture(int panel, const char *fileName) {
    QWidget *widget = ui_seam::panelWidget(panel);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(QARNEL_ARTIFACT_DIR)));
    const QString path = QStringLiteral(QARNEL_ARTIFACT_DIR "/") + QString::fromLatin1(fileName);
    // grab draws the widget into a pixmap, so no display is needed. save picks the file format
    // from the ".png" ending.
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

}  // namespace

TEST(PanelPictures, InterfacePopupAndMainPanelOfTheSimulatedSupply) {
    InterfaceChoice choice = noInstrument();
    // The popup can only be pictured while it is up, so the picture is taken in the hook the
    // harness runs before it presses OK.
    choice.beforeOk = [] { savePicture(userIFPanel, "interface-popup.png"); };
    RunResult run = runQarnel(choice, [] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 12.5);
        ui_seam::commitValue(mainPanel, MAIN_CURR_SET, 2.75);
        // One tick puts the committed values into the measured texts before the picture is taken.
        ui_seam::tick(mainPanel, MAIN_TIMER);
        savePicture(mainPanel, "main-panel.png");
    });
    EXPECT_EQ(run.exitCode, 0);
}

// The main panel in the link states an operator meets, each picture checked
// for the texts it must show, so that a blank picture cannot pass.
TEST(PanelPictures, MainPanelConnectedAndWithAnOvpTrip) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&sim] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 5.0);
        ui_seam::pressButton(mainPanel, MAIN_OUTPUT);
        measPhase = 0;
        // The cycle starts at phase 0 and is ticked five times, after which the link text, both
        // readings and the CV LED are checked.
        for (int phase = 0; phase < 5; ++phase) ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkConnectedText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "5.00");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "2.50");
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 1);
        savePicture(mainPanel, "main-panel-connected.png");

        // The protection is set to 3 V, below the 5.0 V setpoint. The phase is then set to 4, and
        // the single tick after it must show the trip and the output switched off.
        sim.command("SOURCE1:VOLTAGE:PROTECTION 3");
        measPhase = 4;
        ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_TRIP_TEXT), "OVP tripped");
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_OUTPUT), 0);
        // Two more ticks must show readings of 0.00, because the trip turned the output off.
        for (int phase = 0; phase < 2; ++phase) ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "0.00") << "the output is off";
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "0.00");
        savePicture(mainPanel, "main-panel-ovp-tripped.png");
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(PanelPictures, MainPanelNotAnsweringAndWithTheLinkLost) {
    // No replies are queued, so the unit's queries go unanswered and the panel shows that it is
    // not answering.
    auto supply = installScriptedSupply();  // nothing answers after the start-up reset
    RunResult run = runQarnel(lan("127.0.0.1", 5025), [&supply] {
        measPhase = 0;
        ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkNotAnsweringText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText);
        savePicture(mainPanel, "main-panel-not-answering.png");

        // The next read fails with a lost connection. After that tick, the link text says the link
        // is lost and the reconnect button is no longer dimmed.
        supply->failAt(visa_seam::Op::Read, callsSoFar(*supply, visa_seam::Op::Read) + 1, VI_ERROR_CONN_LOST);
        ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkLostText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), kNotAvailableText);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_RECONNECT_BUTTON, ATTR_DIMMED), 0);
        savePicture(mainPanel, "main-panel-link-lost.png");
    });
    EXPECT_EQ(run.exitCode, 0);
    // Scripted supplies are removed after the run, as the simulator tests do before theirs.
    visa_seam::removeAllScripted();
}
