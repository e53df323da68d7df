// A typed entry counts as a whole or not at all: an entry that is not a
// number, lies outside the limits or has more decimals than the field keeps
// is refused visibly, the field keeps its value and nothing is committed.
// And a double numeric can show that it holds no value ("----").
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <limits>
#include <string>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

// Waits for the panel window to be active so that the focus changes in type and elsewhere take
// effect.
class NumericEntry : public ControlsPanelTest {
protected:
    void SetUp() override {
        ControlsPanelTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui_seam::panelWidget(panel)));
    }

    QWidget *field(int control) {
        // Only the three controls used here are mapped; any other control falls to "reset".
        const char *name = control == VOLT_SET ? "voltSet" : control == GPIB_ADDR ? "gpibAddr" : "reset";
        return ui_seam::panelWidget(panel)->findChild<QWidget *>(name);
    }

    // Focuses, selects all and types, so the new text replaces the shown value. The cast treats
    // the widget as a spin box; type is only used here on VOLT_SET and GPIB_ADDR.
    void type(int control, const std::string &text) {
        QWidget *widget = field(control);
        widget->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(processEventsUntil([widget] { return widget->hasFocus(); }));
        static_cast<QAbstractSpinBox *>(widget)->selectAll();
        QTest::keyClicks(widget, QString::fromStdString(text));
    }

    double value(int control) {
        double number = -1;
        EXPECT_EQ(GetCtrlVal(panel, control, &number), 0);
        return number;
    }

    // -1 stays if the attribute cannot be read.
    int refused(int control) {
        int mark = -1;
        EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_ENTRY_REFUSED, &mark), 0);
        return mark;
    }
};

TEST_F(NumericEntry, EntriesThatAreNotTheFieldsNumbersAreRefusedAndNothingIsCommitted) {
    struct Row {
        int control;
        const char *typed;
    };
    // 99999, 1e3 (1000), -5 and 33.5 lie outside VOLT_SET's 0 to 33; abc, 0x10, inf and the comma
    // form are not accepted numbers; 1.2345 has more decimals than the three shown; GPIB_ADDR
    // refuses 31 and 7.5.
    const Row rows[] = {
        {VOLT_SET, "99999"}, {VOLT_SET, "1e3"},    {VOLT_SET, "abc"},  {VOLT_SET, "-5"},
        {VOLT_SET, "33.5"},  {VOLT_SET, "1.2345"}, {VOLT_SET, "0x10"}, {VOLT_SET, "inf"},
        {VOLT_SET, "12,5"},  {GPIB_ADDR, "31"},    {GPIB_ADDR, "7.5"},
    };
    // Known starting values let each row check that the text shown stays "5.000" or "4" after the
    // refusal.
    ASSERT_EQ(SetCtrlVal(panel, VOLT_SET, 5.0), 0);
    ASSERT_EQ(SetCtrlVal(panel, GPIB_ADDR, 4), 0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        const double before = value(row.control);
        type(row.control, row.typed);
        QTest::keyClick(field(row.control), Qt::Key_Return);
        EXPECT_EQ(commits(row.control), 0) << "nothing committed";
        EXPECT_EQ(value(row.control), before) << "the last value is kept";
        EXPECT_EQ(refused(row.control), 1) << "the field is marked";
        EXPECT_NE(field(row.control)->toolTip().indexOf(QStringLiteral("refused")), -1) << "and says why";
        EXPECT_EQ(field(row.control)->findChild<QLineEdit *>()->text(),
                  row.control == VOLT_SET ? QStringLiteral("5.000") : QStringLiteral("4"));
    }
}

TEST_F(NumericEntry, AnAcceptedEntryCommitsExactlyItsNumberAndClearsTheMark) {
    const struct {
        const char *typed;
        double expected;
    } rows[] = {{"12.5", 12.5}, {"1e1", 10.0}, {" 3.25 ", 3.25}, {"+7", 7.0}, {"33", 33.0}};
    // Starts from a refused entry, so the first accepted row also shows that the mark is cleared.
    type(VOLT_SET, "abc");
    QTest::keyClick(field(VOLT_SET), Qt::Key_Return);
    ASSERT_EQ(refused(VOLT_SET), 1);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        // Clears the recorded calls so that commits counts only this row's entry.
        clearCalls();
        type(VOLT_SET, row.typed);
        QTest::keyClick(field(VOLT_SET), Qt::Key_Return);
        EXPECT_EQ(commits(VOLT_SET), 1);
        EXPECT_EQ(value(VOLT_SET), row.expected);
        EXPECT_EQ(refused(VOLT_SET), 0);
    }
}

// A focus-out after a refused entry commits nothing, keeps the 2.0 set before and leaves the mark
// in place.
TEST_F(NumericEntry, LeavingTheFieldAfterARefusedEntryCommitsNothing) {
    ASSERT_EQ(SetCtrlVal(panel, VOLT_SET, 2.0), 0);
    type(VOLT_SET, "-5");
    field(RESET)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(processEventsUntil([this] { return field(RESET)->hasFocus(); }));
    EXPECT_EQ(commits(VOLT_SET), 0);
    EXPECT_EQ(value(VOLT_SET), 2.0);
    EXPECT_EQ(refused(VOLT_SET), 1);
}

TEST_F(NumericEntry, ANumericSetToNanShowsNoValueUntilANumberComes) {
    // NaN stands for no value: it reads back as NaN and the field shows "----".
    ASSERT_EQ(SetCtrlVal(panel, VOLT_SET, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_TRUE(std::isnan(value(VOLT_SET)));
    EXPECT_EQ(field(VOLT_SET)->findChild<QLineEdit *>()->text(), QStringLiteral("----"));
    ASSERT_EQ(SetCtrlAttribute(panel, VOLT_SET, ATTR_MAX_VALUE, 20.0), 0);
    EXPECT_TRUE(std::isnan(value(VOLT_SET))) << "new limits keep it without a value";

    ASSERT_EQ(SetCtrlVal(panel, VOLT_SET, 4.5), 0);
    EXPECT_EQ(value(VOLT_SET), 4.5);

    ASSERT_EQ(SetCtrlVal(panel, VOLT_SET, std::numeric_limits<double>::quiet_NaN()), 0);
    type(VOLT_SET, "0");  // the minimum, which "----" stood on
    QTest::keyClick(field(VOLT_SET), Qt::Key_Return);
    EXPECT_EQ(commits(VOLT_SET), 1);
    EXPECT_EQ(value(VOLT_SET), 0.0);
    // Once the typed 0 is accepted, the field shows its three-decimal text again.
    EXPECT_EQ(field(VOLT_SET)->findChild<QLineEdit *>()->text(), QStringLiteral("0.000"));

    // An integer numeric refuses NaN with a negative return.
    EXPECT_LT(SetCtrlVal(panel, GPIB_ADDR, std::numeric_limits<double>::quiet_NaN()), 0)
        << "only double numerics show no value";
}

// The program is told of each refusal after the key event, with why, and
// can read what was typed; nothing is marked once an entry is accepted.
TEST_F(NumericEntry, EachRefusalIsToldToTheCallbackWithWhyAndWhatWasTyped) {
    const struct {
        const char *typed;
        int reason;
    } rows[] = {{"99999", ENTRY_OUTSIDE_LIMITS}, {"abc", ENTRY_NOT_A_NUMBER}, {"1.2345", ENTRY_TOO_MANY_DECIMALS}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        clearCalls();
        type(VOLT_SET, row.typed);
        QTest::keyClick(field(VOLT_SET), Qt::Key_Return);
        // The refusal callback comes after the key event, so events are processed until exactly
        // one call is recorded.
        ASSERT_TRUE(processEventsUntil([] { return calls(EVENT_ENTRY_REFUSED).size() == 1; }));
        EXPECT_EQ(calls(EVENT_ENTRY_REFUSED).front().control, VOLT_SET);
        // Seeded with "x" so that the check proves GetRefusedEntry wrote the buffer.
        char typed[256] = "x";
        EXPECT_EQ(GetRefusedEntry(panel, VOLT_SET, typed), row.reason);
        EXPECT_STREQ(typed, row.typed);
    }
    // An accepted entry resets the reason to 0 and the typed text to an empty string.
    type(VOLT_SET, "2");
    QTest::keyClick(field(VOLT_SET), Qt::Key_Return);
    char typed[256] = "x";
    EXPECT_EQ(GetRefusedEntry(panel, VOLT_SET, typed), 0);
    EXPECT_STREQ(typed, "");
}

// A switch set to NAN shows neither on nor off until a state comes, from
// the program or from the operator; its tool-tip can say why.
TEST_F(NumericEntry, ASwitchSetToNanShowsNeitherStateUntilOneComes) {
    QWidget *output = ui_seam::panelWidget(panel)->findChild<QWidget *>("output");
    ASSERT_NE(output, nullptr);
    // Kept so the test can check that an empty SetCtrlToolTip brings the switch's own tip back.
    const QString ownToolTip = output->toolTip();
    ASSERT_EQ(SetCtrlVal(panel, OUTPUT, 1), 0);
    ASSERT_EQ(SetCtrlVal(panel, OUTPUT, std::numeric_limits<double>::quiet_NaN()), 0);
    ASSERT_EQ(SetCtrlToolTip(panel, OUTPUT, "Not known: the link is lost"), 0);
    // A switch with no state reads back 0 and is drawn with a dashed style until a state comes.
    EXPECT_EQ(value(OUTPUT), 0.0);
    EXPECT_NE(output->styleSheet().indexOf(QStringLiteral("dashed")), -1) << output->styleSheet().toStdString();
    EXPECT_EQ(output->toolTip(), QStringLiteral("Not known: the link is lost"));

    ASSERT_EQ(SetCtrlVal(panel, OUTPUT, 0), 0);
    EXPECT_EQ(output->styleSheet().indexOf(QStringLiteral("dashed")), -1);
    ASSERT_EQ(SetCtrlToolTip(panel, OUTPUT, ""), 0);
    EXPECT_EQ(output->toolTip(), ownToolTip);

    ASSERT_EQ(SetCtrlVal(panel, OUTPUT, std::numeric_limits<double>::quiet_NaN()), 0);
    clearCalls();
    // From no state, a click by the operator goes straight to on, commits once and drops the
    // dashed style.
    static_cast<QAbstractButton *>(output)->click();  // the operator switches it on
    EXPECT_EQ(commits(OUTPUT), 1);
    EXPECT_EQ(value(OUTPUT), 1.0);
    EXPECT_EQ(output->styleSheet().indexOf(QStringLiteral("dashed")), -1);
}

}  // namespace
