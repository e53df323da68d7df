// Start-up when a panel file is missing beside the program, or lacks a
// control. Built twice, into directories that hold no panel file or only the
// interface popup's.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_harness.h"
#include "scripted_supply.h"

using namespace app_harness;

#if QARNEL_WITH_INTERFACE_POPUP

TEST(MissingMainPanel, EndsWithMinusOneWithoutMessage) {
    RunResult run = runQarnel(noInstrument());
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.mainLoopReached);
    EXPECT_TRUE(run.popups.empty());
}

TEST(MissingMainPanel, LeavesNoSessionOpen) {
    auto supply = installScriptedSupply();
    RunResult run = runQarnel(lan("127.0.0.1", 5025));
    EXPECT_EQ(run.exitCode, -1);
    ASSERT_FALSE(supply->calls().empty());
    EXPECT_EQ(supply->calls().back().op, visa_seam::Op::Close);
    visa_seam::removeAllScripted();
}

// Panel files are also looked up in the current directory: the main panel
// is taken from there, a copy edited to have lost its control 39.
TEST(MainPanelLackingAControl, EndsWithMinusOneNamingTheControl) {
    QFile original(QStringLiteral(QARNEL_MAIN_PANEL_SOURCE));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QString content = QString::fromUtf8(original.readAll());
    const QRegularExpression id39(
        QStringLiteral(R"(<property name="ctrlId" stdset="0">\s*<number>39</number>\s*</property>)"));
    ASSERT_TRUE(content.contains(id39));
    content.remove(id39);
    QTemporaryDir directory;
    QFile edited(directory.filePath(QStringLiteral("QARNEL.uir")));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(content.toUtf8());
    edited.close();

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(directory.path()));
    testing::internal::CaptureStderr();
    RunResult run = runQarnel(noInstrument());
    const std::string message = testing::internal::GetCapturedStderr();
    QDir::setCurrent(previous);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.mainLoopReached);
    EXPECT_NE(message.find("QARNEL.uir: no control with ctrlId 39, which the program needs"), std::string::npos)
        << message;
}

#else

TEST(MissingInterfacePopup, EndsWithMinusOneAfterItsMessage) {
    RunResult run = runQarnel(noInstrument());
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_FALSE(run.mainLoopReached);
    ASSERT_EQ(run.popups.size(), 1u);
    EXPECT_EQ(run.popups[0].kind, "message");
    EXPECT_EQ(run.popups[0].title, "Error");
    EXPECT_EQ(run.popups[0].message, "Loading Instrument Interface Panel");
}

#endif
