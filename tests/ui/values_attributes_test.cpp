// Control values by kind, text limits, and attributes.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstring>
#include <string>
#include <thread>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

class Values : public ControlsPanelTest {
protected:
    // The buffer is pre-filled with 'x', so any part GetCtrlVal did not write shows up as x
    // characters in the returned text.
    std::string text(int control) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetCtrlVal(panel, control, buffer), 0);
        return buffer;
    }
};

struct NumberCase {
    int control;
    double set;
    double expected;
};

TEST_F(Values, NumbersReadBackAsEachKindKeepsThem) {
    // Each kind keeps values in its own way. VOLT_SET clamps, so -3 reads 0 and 99 reads 33.
    // GPIB_ADDR keeps whole numbers up to 30, so 5.4 reads 5 and 31 reads 30. SENSE_RELAY stores 7
    // as on and reads back 1.
    const NumberCase cases[] = {
        {VOLT_SET, 12.345, 12.345}, {VOLT_SET, -3.0, 0.0}, {VOLT_SET, 99.0, 33.0}, {GPIB_ADDR, 5.4, 5.0},
        {GPIB_ADDR, 31.0, 30.0},    {INTERFACE, 3.0, 3.0}, {OUTPUT, 1.0, 1.0},     {OUTPUT, 0.0, 0.0},
        {SENSE_RELAY, 7.0, 1.0},    {CV_LED, 1.0, 1.0},    {CV_LED, 0.0, 0.0},     {VOLT_MEAS, 12.25, 12.25},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " set " << c.set);
        EXPECT_EQ(SetCtrlVal(panel, c.control, c.set), 0);
        double value = -1;
        EXPECT_EQ(GetCtrlVal(panel, c.control, &value), 0);
        EXPECT_DOUBLE_EQ(value, c.expected);
    }
}

TEST_F(Values, WholeNumberReadsRoundAndSaturateAtTheirType) {
    // The limits are widened first so 299.6 escapes the clamp at 33. It reads back rounded to 300
    // as int, short and unsigned short, while unsigned char saturates at 255.
    SetCtrlAttribute(panel, VOLT_SET, ATTR_MIN_VALUE, -1000.0);
    SetCtrlAttribute(panel, VOLT_SET, ATTR_MAX_VALUE, 1000.0);
    SetCtrlVal(panel, VOLT_SET, 299.6);
    int whole = 0;
    short shortValue = 0;
    unsigned short unsignedShort = 0;
    unsigned char byte = 0;
    EXPECT_EQ(GetCtrlVal(panel, VOLT_SET, &whole), 0);
    EXPECT_EQ(GetCtrlVal(panel, VOLT_SET, &shortValue), 0);
    EXPECT_EQ(GetCtrlVal(panel, VOLT_SET, &unsignedShort), 0);
    EXPECT_EQ(GetCtrlVal(panel, VOLT_SET, &byte), 0);
    EXPECT_EQ(whole, 300);
    EXPECT_EQ(shortValue, 300);
    EXPECT_EQ(unsignedShort, 300);
    EXPECT_EQ(byte, 255);
    // A negative value saturates to 0 when read into an unsigned short.
    SetCtrlVal(panel, VOLT_SET, -5.0);
    EXPECT_EQ(GetCtrlVal(panel, VOLT_SET, &unsignedShort), 0);
    EXPECT_EQ(unsignedShort, 0);
}

TEST_F(Values, SelectorValuesComeFromTheFileAndUnknownOnesAreRefused) {
    // INTERFACE takes only the values its items carry in the file. 2 is one of them and 9 is not,
    // and the refused set leaves the earlier value 2.
    EXPECT_EQ(SetCtrlVal(panel, INTERFACE, 2), 0);
    int value = -1;
    GetCtrlVal(panel, INTERFACE, &value);
    EXPECT_EQ(value, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SetCtrlVal(panel, INTERFACE, 9), UIE_INVALID_VALUE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no item has the value 9"), std::string::npos);
    GetCtrlVal(panel, INTERFACE, &value);
    EXPECT_EQ(value, 2);
}

TEST_F(Values, TextsReplaceTheWholeTextAndNumbersOnTextsAreFormatted) {
    EXPECT_EQ(ResetTextBox(panel, ID_TEXT, "BALMIQUE,VQX33-33"), 0);
    EXPECT_EQ(text(ID_TEXT), "BALMIQUE,VQX33-33");
    EXPECT_EQ(SetCtrlVal(panel, ID_TEXT, "replaced"), 0);
    EXPECT_EQ(text(ID_TEXT), "replaced");
    // Setting a number on a text control stores its formatted text, so 12.5 becomes "12.5".
    EXPECT_EQ(SetCtrlVal(panel, ID_TEXT, 12.5), 0);
    EXPECT_EQ(text(ID_TEXT), "12.5");
    EXPECT_EQ(ResetTextBox(panel, HOST, "first line\nsecond line"), 0);
    EXPECT_EQ(text(HOST), "first line\nsecond line");
    char line[256];
    EXPECT_EQ(GetTextBoxLine(panel, HOST, 0, line), 0);
    EXPECT_STREQ(line, "first line");
    EXPECT_EQ(GetTextBoxLine(panel, HOST, 1, line), 0);
    EXPECT_STREQ(line, "second line");
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetTextBoxLine(panel, HOST, 2, line), UIE_INVALID_VALUE);
    testing::internal::GetCapturedStderr();
}

TEST_F(Values, TextHandedOutFitsTheBufferAndTheControlsLimit) {
    const std::string longText(400, 'a');
    ResetTextBox(panel, HOST, longText.c_str());
    // 400 characters come back as 255, the 256-byte buffer less its terminator. CHANNEL is cut
    // earlier, at its own limit of 20.
    EXPECT_EQ(text(HOST), std::string(255, 'a'));
    ResetTextBox(panel, CHANNEL, longText.c_str());
    EXPECT_EQ(text(CHANNEL), std::string(20, 'a')) << "the line's maxLength";
    // Cut on a character boundary: "é" is two bytes.
    std::string accented;
    // 200 two-byte characters make 400 bytes. A cut at 255 bytes would end inside a character, so
    // the text stops at 254 bytes, which is 127 whole characters.
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    ResetTextBox(panel, HOST, accented.c_str());
    EXPECT_EQ(text(HOST).size(), 254u);
}

struct WrongUse {
    const char *what;
    int result;
};

TEST_F(Values, WrongUsesFailWithTheirOwnResult) {
    double number = 0;
    char buffer[256];
    testing::internal::CaptureStderr();
    // Every call runs while the array is built, so all of them happen inside the stderr capture.
    // Results are then matched against expected by position.
    const WrongUse uses[] = {
        {"number from a text", GetCtrlVal(panel, CHANNEL, &number)},
        {"text from a numeric", GetCtrlVal(panel, VOLT_SET, buffer)},
        {"text into a numeric", SetCtrlVal(panel, VOLT_SET, "12")},
        {"value of a button", SetCtrlVal(panel, RESET, 1)},
        {"no such control", SetCtrlVal(panel, 77, 1)},
        {"no such panel", SetCtrlVal(panel + 100, VOLT_SET, 1)},
        {"null buffer", GetCtrlVal(panel, VOLT_SET, static_cast<double *>(nullptr))},
    };
    const int expected[] = {UIE_WRONG_TYPE,      UIE_WRONG_TYPE,    UIE_WRONG_TYPE,   UIE_WRONG_TYPE,
                            UIE_INVALID_CONTROL, UIE_INVALID_PANEL, UIE_INVALID_VALUE};
    std::string messages = testing::internal::GetCapturedStderr();
    for (std::size_t i = 0; i < std::size(uses); ++i) EXPECT_EQ(uses[i].result, expected[i]) << uses[i].what;
    // The message names the control by both its id and its object name.
    EXPECT_NE(messages.find("GetCtrlVal: control 7 (channel) does not hold a number"), std::string::npos) << messages;
}

TEST_F(Values, CallsFromAnotherThreadAreRefused) {
    int result = 0;
    testing::internal::CaptureStderr();
    // The thread is joined before anything is checked, so both the result and the captured message
    // are complete.
    std::thread other([this, &result] { result = SetCtrlVal(panel, VOLT_SET, 3.0); });
    other.join();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside the user-interface thread"), std::string::npos);
    EXPECT_EQ(result, UIE_WRONG_THREAD);
}

TEST_F(Values, CheckRangeOneRefusesValuesOutsideTheLimits) {
    int mode = -1;
    // Mode 0 clamps, which is the default. Mode 1 refuses out-of-range values and keeps the old
    // value 5, and 2 is not an accepted mode. Back at 0, 40 is clamped to the maximum, 33.
    EXPECT_EQ(GetCtrlAttribute(panel, VOLT_SET, ATTR_CHECK_RANGE, &mode), 0);
    EXPECT_EQ(mode, 0) << "clamping is the default";
    EXPECT_EQ(SetCtrlAttribute(panel, VOLT_SET, ATTR_CHECK_RANGE, 1), 0);
    SetCtrlVal(panel, VOLT_SET, 5.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SetCtrlVal(panel, VOLT_SET, 40.0), UIE_INVALID_VALUE);
    EXPECT_EQ(SetCtrlAttribute(panel, VOLT_SET, ATTR_CHECK_RANGE, 2), UIE_INVALID_VALUE);
    testing::internal::GetCapturedStderr();
    double value = 0;
    GetCtrlVal(panel, VOLT_SET, &value);
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(SetCtrlAttribute(panel, VOLT_SET, ATTR_CHECK_RANGE, 0), 0);
    EXPECT_EQ(SetCtrlVal(panel, VOLT_SET, 40.0), 0);
    GetCtrlVal(panel, VOLT_SET, &value);
    EXPECT_EQ(value, 33.0);
}

struct AttributeCase {
    const char *what;
    int control;
    int attribute;
    double value;
};

TEST_F(Values, AttributesReadBackWhatWasSet) {
    const AttributeCase cases[] = {
        {"dim a numeric", VOLT_SET, ATTR_DIMMED, 1},
        {"undim it", VOLT_SET, ATTR_DIMMED, 0},
        {"hide a button", RESET, ATTR_VISIBLE, 0},
        {"button colour", RESET, ATTR_CMD_BUTTON_COLOR, VAL_BLUE},
        {"label colour", RESET, ATTR_LABEL_COLOR, VAL_WHITE},
        {"switch button colour", SENSE_RELAY, ATTR_CMD_BUTTON_COLOR, VAL_RED},
        {"switch on colour", OUTPUT, ATTR_ON_COLOR, VAL_RED},
        {"led on colour", CV_LED, ATTR_ON_COLOR, VAL_GREEN},
        {"selector colour", INTERFACE, ATTR_TEXT_BGCOLOR, VAL_RED},
        {"maximum", VOLT_SET, ATTR_MAX_VALUE, 36.3},
        {"minimum", VOLT_SET, ATTR_MIN_VALUE, 1.5},
        {"whole maximum", GPIB_ADDR, ATTR_MAX_VALUE, 20},
        {"timer interval", MEASURE_TIMER, ATTR_INTERVAL, 0.25},
        {"timer off", MEASURE_TIMER, ATTR_ENABLED, 0},
    };
    // Each attribute is set and read back as a double, colours included, and must match exactly.
    for (const AttributeCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SetCtrlAttribute(panel, c.control, c.attribute, c.value), 0);
        double value = -1;
        EXPECT_EQ(GetCtrlAttribute(panel, c.control, c.attribute, &value), 0);
        EXPECT_DOUBLE_EQ(value, c.value);
    }
    // Turning ATTR_VISIBLE off hides the Qt widget named "reset".
    EXPECT_TRUE(ui_seam::panelWidget(panel)->findChild<QWidget *>("reset")->isHidden());
}

TEST_F(Values, ColoursShowInTheLook) {
    SetCtrlAttribute(panel, RESET, ATTR_CMD_BUTTON_COLOR, VAL_BLUE);
    SetCtrlAttribute(panel, RESET, ATTR_LABEL_COLOR, VAL_WHITE);
    SetCtrlVal(panel, CV_LED, 1);
    auto *button = ui_seam::panelWidget(panel)->findChild<QPushButton *>("reset");
    auto *led = ui_seam::panelWidget(panel)->findChild<QLabel *>("cvLed");
    // Colours appear as hex in the style sheets: blue as #0000ff, white text as #ffffff and the
    // lit LED as #00ff00. A grabbed pixel near the top centre confirms the button really paints
    // blue.
    EXPECT_NE(button->styleSheet().indexOf("background-color: #0000ff"), -1) << button->styleSheet().toStdString();
    EXPECT_NE(button->styleSheet().indexOf("color: #ffffff"), -1);
    EXPECT_NE(led->styleSheet().indexOf("#00ff00"), -1) << led->styleSheet().toStdString();
    EXPECT_EQ(button->grab().toImage().pixelColor(button->width() / 2, 2), QColor(0, 0, 255));
}

TEST_F(Values, AttributesAKindDoesNotHoldAreRefused) {
    testing::internal::CaptureStderr();
    // CHANNEL holds no maximum, numerics no interval, buttons no text background, and 12345 is no
    // attribute at all. A colour of 0x1000000 is beyond 24 bits, so it is refused as a bad value
    // rather than a bad attribute.
    EXPECT_EQ(SetCtrlAttribute(panel, CHANNEL, ATTR_MAX_VALUE, 3.0), UIE_INVALID_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, VOLT_SET, ATTR_INTERVAL, 1.0), UIE_INVALID_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, RESET, ATTR_TEXT_BGCOLOR, VAL_RED), UIE_INVALID_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, RESET, 12345, 1), UIE_INVALID_ATTRIBUTE);
    EXPECT_EQ(SetCtrlAttribute(panel, RESET, ATTR_CMD_BUTTON_COLOR, 0x1000000), UIE_INVALID_VALUE);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("control 7 (channel) has no attribute 730"), std::string::npos) << messages;
}

TEST_F(Values, CloseComOnlyCountsItsCalls) {
    // Each CloseCom call returns 0 and only raises the seam's call counter.
    EXPECT_EQ(CloseCom(1), 0);
    EXPECT_EQ(CloseCom(2), 0);
    EXPECT_EQ(ui_seam::closeComCalls(), 2);
}

}  // namespace
