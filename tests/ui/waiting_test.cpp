// Waiting for work on another thread with the panels alive: the event loop
// runs (timers, repaints), operator input is dropped except on controls
// marked operable while waiting, and the wait ends when the work is done.
// Also: popup titles are never cut, and long or blank texts keep the layout.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

// Relies on the base fixture for the panel handle and commits(); SetUp asserts that the panel's
// window is active before any test sends clicks to it.
class Waiting : public ControlsPanelTest {
protected:
    void SetUp() override {
        ControlsPanelTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui_seam::panelWidget(panel)));
    }
    // Finds a child widget of the panel window by object name, or null when there is none.
    QWidget *button(const char *name) { return ui_seam::panelWidget(panel)->findChild<QWidget *>(name); }
};

// Completion callback for WaitForCompletion: data must point to a std::atomic<bool>, and the
// result is 1 once that flag is set, 0 before.
int flagSet(void *data) { return static_cast<std::atomic<bool> *>(data)->load() ? 1 : 0; }

TEST_F(Waiting, TheLoopRunsInputIsHeldOffExceptOnOperableControlsAndTheWaitEndsWithTheWork) {
    // Only QUIT is marked operable, and the attribute is read back to show it was stored as 1.
    ASSERT_EQ(SetCtrlAttribute(panel, QUIT, ATTR_OPERABLE_WHILE_WAITING, 1), 0);
    int operable = 0;
    ASSERT_EQ(GetCtrlAttribute(panel, QUIT, ATTR_OPERABLE_WHILE_WAITING, &operable), 0);
    EXPECT_EQ(operable, 1);

    std::atomic<bool> workDone{false};
    std::atomic<bool> released{false};
    // The worker cannot finish on its own: it polls every millisecond until the timer releases it,
    // so the wait lasts at least ten beats.
    std::thread worker([&] {
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        workDone = true;
    });
    QElapsedTimer clock;
    clock.start();
    // lastBeat starts at 0, so the first gap measured runs from clock start to the first beat,
    // about 20 ms.
    qint64 longestGap = 0, lastBeat = 0;
    int beats = 0;
    QTimer beat;
    beat.setInterval(20);
    // Fires only while some event loop runs, and during the wait that loop is WaitForCompletion's.
    // Beat 5 clicks both buttons mid-wait, and beat 10 (about 200 ms in) lets the worker finish.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastBeat);
        lastBeat = clock.elapsed();
        if (++beats == 5) {
            QTest::mouseClick(button("reset"), Qt::LeftButton);  // held off
            QTest::mouseClick(button("quit"), Qt::LeftButton);   // operable
        }
        if (beats == 10) released = true;
    });
    beat.start();
    EXPECT_EQ(WaitForCompletion(flagSet, &workDone), 0);
    beat.stop();
    worker.join();
    EXPECT_TRUE(workDone);
    EXPECT_GE(beats, 10) << "timers ran during the wait";
    // With beats every 20 ms, a gap of 300 ms or more would mean the loop stalled during the wait.
    EXPECT_LT(longestGap, 300);
    EXPECT_EQ(commits(RESET), 0) << "input held off, not queued";
    EXPECT_EQ(commits(QUIT), 1);
    // Running the loop once more after the wait shows that the dropped RESET click was not kept
    // for later delivery.
    ui_seam::processEventsFor(20);
    EXPECT_EQ(commits(RESET), 0) << "and not applied afterwards";
    QTest::mouseClick(button("reset"), Qt::LeftButton);
    EXPECT_EQ(commits(RESET), 1) << "after the wait the operator's input counts again";
}

TEST_F(Waiting, ADoneWaitReturnsAtOnce) {
    std::atomic<bool> done{true};
    // An already set flag returns 0 without waiting; a null callback is refused with a negative
    // result.
    EXPECT_EQ(WaitForCompletion(flagSet, &done), 0);
    EXPECT_LT(WaitForCompletion(nullptr, nullptr), 0);
}

TEST_F(Waiting, PopupTitlesAreNotCut) {
    // Real dialogs are needed to take measurements, so scripting is off here. The zero-delay timer
    // fires once an event loop runs, here while MessagePopup shows its box; it measures the box
    // and accepts it so MessagePopup can return.
    ui_seam::setScriptedPopups(false);
    int width = 0, titleWidth = 0;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(processEventsUntil([box] { return box->isVisible(); }));
        width = box->width();
        QFont bold = box->font();
        bold.setBold(true);
        // The title is measured in the box's font made bold; the final check wants the box at
        // least 100 pixels wider than that.
        titleWidth = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
        static_cast<QDialog *>(box)->accept();
    });
    MessagePopup("Channel Entry Error", "Channel Range 1-31");
    ui_seam::setScriptedPopups(true);
    EXPECT_GT(width, titleWidth + 100) << "room for the title and the title bar's buttons";
}

class Texts : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // LoadPanel must give a positive handle, and the window must be exposed before widths and
        // positions are read.
        panel = LoadPanel(0, "Texts.uir", 1);
        ASSERT_GT(panel, 0);
        DisplayPanel(panel);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ui_seam::panelWidget(panel)));
    }
    QWidget *window() { return ui_seam::panelWidget(panel); }
    QLabel *label(const char *name) { return window()->findChild<QLabel *>(name); }
    int panel = 0;
};

TEST_F(Texts, ALongTextIsElidedWithTheWholeTextInItsToolTipAndTheWindowKeepsItsWidth) {
    // The width before the long text, kept for comparison; the identity is then padded to 300
    // characters with '7'.
    const int width = window()->width();
    std::string identity = "Balmique, VQX33-33, SN";
    identity.resize(300, '7');
    ASSERT_EQ(ResetTextBox(panel, 1, identity.c_str()), 0);
    ui_seam::processEventsFor(20);
    EXPECT_LE(window()->width(), width) << "no wider than before";
    // The buffer is 512 zeroed bytes, yet only the first 255 characters are expected back, while
    // the tooltip still holds all 300.
    char text[512] = {};
    ASSERT_EQ(GetCtrlVal(panel, 1, text), 0);
    EXPECT_EQ(std::string(text), identity.substr(0, 255))
        << "the program reads the whole text (as far as its buffer holds)";
    EXPECT_EQ(label("identity")->toolTip().toStdString(), identity);
    // U+2026 is the ellipsis that the elided label must end with.
    EXPECT_TRUE(label("identity")->text().endsWith(QChar(0x2026))) << label("identity")->text().toStdString();

    // A short text is shown whole and clears the tooltip that the long one set.
    ASSERT_EQ(ResetTextBox(panel, 1, "short"), 0);
    EXPECT_EQ(label("identity")->text(), QStringLiteral("short"));
    EXPECT_TRUE(label("identity")->toolTip().isEmpty());
}

TEST_F(Texts, ABlankTextKeepsItsSpace) {
    // The y position of the widget below the two texts must not move when both texts become empty
    // or a single space.
    const int below = window()->findChild<QWidget *>("below")->y();
    for (const char *blank : {"", " "}) {
        ASSERT_EQ(ResetTextBox(panel, 1, blank), 0);
        ASSERT_EQ(ResetTextBox(panel, 2, blank), 0);
        ui_seam::processEventsFor(20);
        EXPECT_EQ(window()->findChild<QWidget *>("below")->y(), below) << "\"" << blank << "\"";
    }
}

}  // namespace
