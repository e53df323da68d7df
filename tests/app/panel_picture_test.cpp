// Saves pictures of the interface popup and of the main panel as build
// artefacts, so that anyone can look at the panels without a display.
#include <string>

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include "app_harness.h"
#include "globals.h"
#include "qarnel_panel.h"

using namespace app_harness;

namespace {

void savePicture(int panel, const char *fileName) {
    QWidget *widget = ui_seam::panelWidget(panel);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(QARNEL_ARTIFACT_DIR)));
    const QString path = QStringLiteral(QARNEL_ARTIFACT_DIR "/") + QString::fromLatin1(fileName);
    const QPixmap picture = widget->grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

}  // namespace

TEST(PanelPictures, InterfacePopupAndMainPanelOfTheSimulatedSupply) {
    InterfaceChoice choice = noInstrument();
    choice.beforeOk = [] { savePicture(userIFPanel, "interface-popup.png"); };
    RunResult run = runQarnel(choice, [] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 12.5);
        ui_seam::commitValue(mainPanel, MAIN_CURR_SET, 2.75);
        ui_seam::tick(mainPanel, MAIN_TIMER);
        savePicture(mainPanel, "main-panel.png");
    });
    EXPECT_EQ(run.exitCode, 0);
}
