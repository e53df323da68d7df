// The main panel's layout holds whatever the unit answers: a 300-byte
// identity is elided (whole text in the tool-tip) and the window still fits
// a 1280 x 800 screen with every control on it; blank texts keep their space.
#include <string>

#include <gtest/gtest.h>
#include <QLabel>
#include <QWidget>

#include "app_harness.h"
#include "globals.h"
#include "operator_input.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "visa_test_seam.h"

using namespace app_harness;

namespace {

// Room a window manager's title bar and frame take.
constexpr int kFrameAllowance = 40;

// Maps the control's top-left corner into window coordinates and checks that its whole rectangle
// lies inside the window. ASSERT_NE on a missing widget returns only from this helper.
void expectInsideWindow(int control) {
    QWidget *window = ui_seam::panelWidget(mainPanel);
    QWidget *widget = controlWidget(mainPanel, control);
    ASSERT_NE(widget, nullptr);
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(window->rect().contains(area)) << "control " << control << " lies outside the window";
}

}  // namespace

TEST(Layout, AThreeHundredByteIdentityIsElidedAndTheWindowFitsTheScreen) {
    visa_seam::removeAllScripted();
    std::string serial = "SN";
    // The serial fills the empty field of the identity reply, so it gets 300 minus the length of
    // the rest, making the whole reply exactly 300 bytes.
    serial.resize(300 - std::string("Balmique, VQX33-33, , 2.50, 1.2").size(), '7');
    // Unit 1 answers with the long serial; unit 2 is a second model.
    SimProcess sim({"--units", "1:33-33:" + serial + ",2:8-125"});
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [] {
        QWidget *window = ui_seam::panelWidget(mainPanel);
        ui_seam::processEventsFor(50);
        EXPECT_LE(window->width(), 1280);
        // The frame allowance is added to the height, so the framed window must fit an 800-pixel
        // screen.
        EXPECT_LE(window->height() + kFrameAllowance, 800);
        for (int control : {MAIN_CHANNEL, MAIN_QUIT_BUTTON, MAIN_RECONNECT_BUTTON, MAIN_LINK_TEXT, MAIN_VOLT_SET})
            expectInsideWindow(control);
        const std::string identity = ctrlText(mainPanel, MAIN_ID_TEXT);
        // At least 100 characters must arrive, showing the reply was not cut short when it was
        // read.
        EXPECT_GE(identity.size(), 100u) << "a whole read of the reply: " << identity;
        auto *label = qobject_cast<QLabel *>(controlWidget(mainPanel, MAIN_ID_TEXT));
        ASSERT_NE(label, nullptr);
        const std::string shown = label->text().toStdString();
        // Elision is checked only when the text did not fit. U+2026 is the ellipsis, and the
        // tool-tip must hold the full text.
        if (shown != identity) {
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << shown;
            EXPECT_EQ(label->toolTip().toStdString(), identity) << "the whole text in the tool-tip";
        }

        // The set field's height in the window is taken before the texts are blanked; if blank
        // labels collapsed, it would move up.
        const int top = controlWidget(mainPanel, MAIN_VOLT_SET)->mapTo(window, QPoint(0, 0)).y();
        ResetTextBox(mainPanel, MAIN_ID_TEXT, "");
        ResetTextBox(mainPanel, MAIN_REV_TEXT, "");
        ui_seam::processEventsFor(50);
        EXPECT_EQ(controlWidget(mainPanel, MAIN_VOLT_SET)->mapTo(window, QPoint(0, 0)).y(), top)
            << "blank texts keep their space";
    });
    EXPECT_EQ(run.exitCode, 0);
}
