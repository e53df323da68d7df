// When an operator's edit becomes a commit event: numerics on Enter, on
// their arrows and on leaving the field, once per edit and never per
// keystroke; switches, selectors and buttons when operated; values set from
// code never.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include <map>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

// Waits until the panel window is active, since hasFocus, which enter and leave wait on, is only
// true in the active window.
class Commits : public ControlsPanelTest {
protected:
    void SetUp() override {
        ControlsPanelTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui_seam::panelWidget(panel)));
    }

    // EXPECT_NE records a failure but still returns the null pointer to the caller.
    template <typename Widget = QWidget>
    Widget *widget(int control) {
        auto *found = ui_seam::panelWidget(panel)->findChild<Widget *>(objectNames(control));
        EXPECT_NE(found, nullptr);
        return found;
    }

    // Object names the panel gives its widgets; at() throws for a control not listed here, such as
    // SENSE_RELAY, which the tests reach only through ui_seam and the getters.
    static QString objectNames(int control) {
        static const std::map<int, QString> names = {
            {VOLT_SET, "voltSet"}, {GPIB_ADDR, "gpibAddr"}, {INTERFACE, "interface"}, {OUTPUT, "output"},
            {RESET, "reset"},      {CHANNEL, "channel"},    {HOST, "host"},
        };
        return names.at(control);
    }

    // Puts the keyboard focus into a field with its text selected, as a click would.
    void enter(int control) {
        QWidget *field = widget(control);
        field->setFocus(Qt::MouseFocusReason);
        // Waits for the focus change to be processed so that keys sent next go to this field.
        ASSERT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
        // With the old text selected, the typed keys replace it instead of being inserted beside
        // it.
        if (auto *spinBox = qobject_cast<QAbstractSpinBox *>(field)) spinBox->selectAll();
        if (auto *line = qobject_cast<QLineEdit *>(field)) line->selectAll();
    }

    // Focus moves to the RESET button, so the edited field gets a focus-out, which is one of the
    // commit triggers under test.
    void leave() {
        QWidget *other = widget(RESET);
        other->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(processEventsUntil([other] { return other->hasFocus(); }));
    }

    // -1 stays if GetCtrlVal fails; that failure is also recorded by the expectation.
    double value(int control) {
        double number = -1;
        EXPECT_EQ(GetCtrlVal(panel, control, &number), 0);
        return number;
    }
};

// Four keystrokes give no commit; Return gives one holding 12.5, and the focus-out after it adds
// none.
TEST_F(Commits, TypedNumberCommitsOnceOnEnterNotPerKeystroke) {
    enter(VOLT_SET);
    QTest::keyClicks(widget(VOLT_SET), "12.5");
    EXPECT_EQ(commits(VOLT_SET), 0);
    QTest::keyClick(widget(VOLT_SET), Qt::Key_Return);
    EXPECT_EQ(commits(VOLT_SET), 1);
    EXPECT_EQ(value(VOLT_SET), 12.5);
    leave();
    EXPECT_EQ(commits(VOLT_SET), 1) << "leaving after Enter is the same edit";
    EXPECT_EQ(calls(EVENT_COMMIT).front(), (CallbackCall{panel, VOLT_SET, EVENT_COMMIT, true}));
}

// A commit from focus-out alone, with no Enter; the integer 17 reads back through the double
// getter as 17.0.
TEST_F(Commits, TypedNumberCommitsOnceOnLeavingTheField) {
    enter(GPIB_ADDR);
    QTest::keyClicks(widget(GPIB_ADDR), "17");
    EXPECT_EQ(commits(GPIB_ADDR), 0);
    leave();
    EXPECT_EQ(commits(GPIB_ADDR), 1);
    EXPECT_EQ(value(GPIB_ADDR), 17);
}

// Enter commits even with nothing changed, but entering and leaving again without typing adds
// nothing, so the count stays at 1.
TEST_F(Commits, EnterOnAnUnchangedNumberCommitsAndLeavingDoesNot) {
    enter(VOLT_SET);
    QTest::keyClick(widget(VOLT_SET), Qt::Key_Enter);
    EXPECT_EQ(commits(VOLT_SET), 1);
    leave();
    enter(VOLT_SET);
    leave();
    EXPECT_EQ(commits(VOLT_SET), 1);
}

// From the initial 0, two Up steps land on 1.0, so each step here is 0.5, and each step commits on
// its own.
TEST_F(Commits, EachArrowStepCommits) {
    enter(VOLT_SET);
    QTest::keyClick(widget(VOLT_SET), Qt::Key_Up);
    QTest::keyClick(widget(VOLT_SET), Qt::Key_Up);
    EXPECT_EQ(commits(VOLT_SET), 2);
    EXPECT_EQ(value(VOLT_SET), 1.0);
    QTest::keyClick(widget(VOLT_SET), Qt::Key_Return);
    EXPECT_EQ(commits(VOLT_SET), 3) << "Enter on the stepped value is an edit of its own";
}

// Not key by key ("50" would become 5 and be committed): the whole entry is
// refused, and nothing is committed (numeric_entry_test.cpp has the rest).
TEST_F(Commits, TypingBeyondTheMaximumIsRefusedAsAWhole) {
    // VOLT_SET tops out at 33 (50 from the seam below lands on 33.0), so "50" is refused and the
    // field stays at 0.
    enter(VOLT_SET);
    QTest::keyClicks(widget(VOLT_SET), "50");
    QTest::keyClick(widget(VOLT_SET), Qt::Key_Return);
    EXPECT_EQ(value(VOLT_SET), 0.0);
    EXPECT_EQ(commits(VOLT_SET), 0);
}

// CHANGE of CHANNEL: Enter always commits, while a focus-out commits only when something was typed
// since the field was entered.
TEST_F(Commits, TextLineCommitsOnEnterAndOnLeavingAfterAnEdit) {
    enter(CHANNEL);
    QTest::keyClicks(widget(CHANNEL), "7");
    EXPECT_EQ(commits(CHANNEL), 0);
    QTest::keyClick(widget(CHANNEL), Qt::Key_Return);
    EXPECT_EQ(commits(CHANNEL), 1);
    leave();
    EXPECT_EQ(commits(CHANNEL), 1);

    enter(CHANNEL);
    QTest::keyClicks(widget(CHANNEL), "12");
    leave();
    EXPECT_EQ(commits(CHANNEL), 2);

    enter(CHANNEL);
    leave();
    EXPECT_EQ(commits(CHANNEL), 2) << "no edit, no commit";
    enter(CHANNEL);
    QTest::keyClick(widget(CHANNEL), Qt::Key_Return);
    EXPECT_EQ(commits(CHANNEL), 3) << "Enter always commits";
}

// HOST commits on focus-out after typing; entering and leaving with no typing adds no commit.
TEST_F(Commits, TextBoxCommitsOnLeavingAfterAnEdit) {
    enter(HOST);
    QTest::keyClicks(widget(HOST), "127.0.0.1");
    EXPECT_EQ(commits(HOST), 0);
    leave();
    EXPECT_EQ(commits(HOST), 1);
    enter(HOST);
    leave();
    EXPECT_EQ(commits(HOST), 1);
}

TEST_F(Commits, OperatedSwitchesSelectorsAndButtonsCommit) {
    QWidget *output = widget<QAbstractButton>(OUTPUT);
    QTest::mouseClick(output, Qt::LeftButton, {}, QPoint(8, output->height() / 2));  // on the box
    ui_seam::pressButton(panel, SENSE_RELAY);
    ui_seam::pressButton(panel, RESET);
    // With the selector focused, Down moves it from index 0 to 1, which GetCtrlVal reads back
    // below.
    enter(INTERFACE);
    QTest::keyClick(widget(INTERFACE), Qt::Key_Down);
    EXPECT_EQ(commits(OUTPUT), 1);
    EXPECT_EQ(commits(SENSE_RELAY), 1);
    EXPECT_EQ(commits(RESET), 1);
    EXPECT_EQ(commits(INTERFACE), 1);
    int state = -1;
    GetCtrlVal(panel, OUTPUT, &state);
    EXPECT_EQ(state, 1);
    GetCtrlVal(panel, SENSE_RELAY, &state);
    EXPECT_EQ(state, 1);
    GetCtrlVal(panel, INTERFACE, &state);
    EXPECT_EQ(state, 1);
}

// No setter called from code adds a commit, including a new maximum that clamps 40.0 down to 10.0;
// entering and leaving CHANNEL and HOST afterwards adds none either, since their text was only
// changed from code.
TEST_F(Commits, ValuesAndLimitsSetFromCodeNeverCommit) {
    EXPECT_EQ(SetCtrlVal(panel, VOLT_SET, 40.0), 0);
    EXPECT_EQ(SetCtrlAttribute(panel, VOLT_SET, ATTR_MAX_VALUE, 10.0), 0);
    EXPECT_EQ(SetCtrlVal(panel, GPIB_ADDR, 5), 0);
    EXPECT_EQ(SetCtrlVal(panel, INTERFACE, 3), 0);
    EXPECT_EQ(SetCtrlVal(panel, OUTPUT, 1), 0);
    EXPECT_EQ(SetCtrlVal(panel, SENSE_RELAY, 1), 0);
    EXPECT_EQ(SetCtrlVal(panel, CHANNEL, "4"), 0);
    EXPECT_EQ(ResetTextBox(panel, HOST, "localhost"), 0);
    enter(CHANNEL);
    leave();
    enter(HOST);
    leave();
    EXPECT_TRUE(calls(EVENT_COMMIT).empty());
    EXPECT_EQ(value(VOLT_SET), 10.0) << "clamped to the new maximum";
}

// The seam helpers pass through the same limits as typing (50.0 lands on 33.0) and each commits
// once.
TEST_F(Commits, SeamActionsCommitOnceWithTheValueAnEditWouldLeave) {
    ui_seam::commitValue(panel, VOLT_SET, 50.0);
    ui_seam::commitValue(panel, INTERFACE, 2);
    ui_seam::commitText(panel, CHANNEL, "9");
    EXPECT_EQ(value(VOLT_SET), 33.0);
    EXPECT_EQ(value(INTERFACE), 2);
    EXPECT_EQ(commits(VOLT_SET), 1);
    EXPECT_EQ(commits(INTERFACE), 1);
    EXPECT_EQ(commits(CHANNEL), 1);

    // A dimmed button refuses the seam press: a message containing "dimmed" goes to stderr and
    // nothing is committed.
    SetCtrlAttribute(panel, RESET, ATTR_DIMMED, 1);
    testing::internal::CaptureStderr();
    ui_seam::pressButton(panel, RESET);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("dimmed"), std::string::npos);
    EXPECT_EQ(commits(RESET), 0);
}

}  // namespace
