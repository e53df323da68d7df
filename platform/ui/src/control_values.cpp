// Reading and setting control values. Setting a value from code never
// fires a callback.
#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextDocument>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

// Text handed out fits the caller's buffer of 256 (and the control's own
// maximum length where it has one), cut on a character boundary.
constexpr int textBufferSize = 256;

// The capacity includes the terminating null, so a limit of n characters allows n + 1 bytes. For
// example, a line edit with maxLength 10 gives 11: ten bytes of text and the null. Any limit of
// 255 or more leaves the capacity at 256.
int textCapacity(const Control &control) {
    int capacity = textBufferSize;
    int maxLength = -1;
    if (auto *line = qobject_cast<QLineEdit *>(control.widget)) {
        maxLength = line->maxLength();
    } else if (control.widget->property("maxLength").isValid()) {
        maxLength = control.widget->property("maxLength").toInt();
    }
    if (maxLength >= 0 && maxLength + 1 < capacity) capacity = maxLength + 1;
    return capacity;
}

// These are the only kinds that the text overload of GetCtrlVal, ResetTextBox and GetTextBoxLine
// accept; every other kind is refused as wrong type.
bool isTextKind(ControlKind kind) {
    return kind == ControlKind::TextLine || kind == ControlKind::TextBox || kind == ControlKind::TextIndicator;
}

// This uses up to 12 significant digits in 'g' form, so 3.5 becomes "3.5" and 1e20 becomes
// "1e+20".
QString formatNumber(double value) { return QString::number(value, 'g', 12); }

int wrongType(const char *operation, const Control &control, const char *what) {
    reportError(operation, QStringLiteral("%1 does not hold %2").arg(describe(control), QLatin1String(what)));
    return UIE_WRONG_TYPE;
}

int invalidValue(const char *operation, const Control &control, const QString &why) {
    reportError(operation, QStringLiteral("%1: %2").arg(describe(control), why));
    return UIE_INVALID_VALUE;
}

// An empty result means the control holds no number, such as a selector with no current item or
// any text, button, timer or canvas kind. A Numeric whose value is not available reads as NaN, not
// as the minimum it shows behind "----".
std::optional<double> numericValue(const Control &control) {
    QWidget *widget = control.widget;
    switch (control.kind) {
    case ControlKind::Numeric:
        if (!control.valueAvailable) return std::numeric_limits<double>::quiet_NaN();
        return static_cast<QDoubleSpinBox *>(widget)->value();
    case ControlKind::IntegerNumeric:
        return static_cast<QSpinBox *>(widget)->value();
    case ControlKind::Selector: {
        int index = static_cast<QComboBox *>(widget)->currentIndex();
        if (index < 0) return std::nullopt;
        // An item's value comes from the "values" list when one was given, otherwise it is the
        // index. For example, with values "5,10,20", index 1 reads as 10. Panel loading refuses a
        // list whose length differs from the item count, so the index stays in range for loaded
        // selectors.
        return control.selectorValues.empty() ? index : control.selectorValues[static_cast<std::size_t>(index)];
    }
    case ControlKind::Switch:
        return static_cast<QAbstractButton *>(widget)->isChecked() ? 1 : 0;
    case ControlKind::Led:
        return control.ledOn ? 1 : 0;
    case ControlKind::NumericIndicator:
        return static_cast<QLCDNumber *>(widget)->value();
    default:
        return std::nullopt;
    }
}

QString textOf(const Control &control) {
    if (auto *line = qobject_cast<QLineEdit *>(control.widget)) return line->text();
    if (auto *box = qobject_cast<QPlainTextEdit *>(control.widget)) return box->toPlainText();
    return fullTextOf(control);
}

// Replaces the whole text; resetting the edit's modified flag on the way, so
// no commit follows. The same text again, with nothing typed over it, is
// left alone: a reading that holds still costs no repaint.
void setText(Control &control, const QString &text) {
    if (auto *line = qobject_cast<QLineEdit *>(control.widget)) {
        if (line->text() != text || line->isModified()) line->setText(text);
    } else if (auto *box = qobject_cast<QPlainTextEdit *>(control.widget)) {
        if (box->toPlainText() != text || box->document()->isModified()) box->setPlainText(text);
    } else if (!setElidedText(control, text)) {
        static_cast<QLabel *>(control.widget.data())->setText(text);
    }
}

// When checkRange is zero, setValue clamps an out-of-range value instead of refusing it. With
// limits 0 to 10, a value of 12 shows 10 and returns 0; with checkRange set, it returns
// UIE_INVALID_VALUE and the field is left unchanged.
template <typename SpinBox, typename Value>
int setSpinBox(const char *operation, Control &control, SpinBox *spinBox, Value value) {
    if (control.checkRange != 0 && (value < spinBox->minimum() || value > spinBox->maximum())) {
        return invalidValue(
            operation, control,
            QStringLiteral("%1 lies outside %2 to %3").arg(value).arg(spinBox->minimum()).arg(spinBox->maximum()));
    }
    // Blocking the spin box's signals keeps valueChanged from reaching the commit wiring, so a
    // value set from code fires no callback.
    QSignalBlocker quiet(spinBox);
    spinBox->setValue(value);  // clamps to the limits
    return 0;
}

int setNumericValue(const char *operation, Control &control, double value) {
    QWidget *widget = control.widget;
    // NaN is accepted by only two kinds. A Switch becomes "not known" and a Numeric shows "----";
    // every other kind refuses it.
    if (std::isnan(value)) {
        if (control.kind == ControlKind::Switch) {
            showSwitchNotKnown(control);
            return 0;
        }
        if (control.kind != ControlKind::Numeric)
            return invalidValue(operation, control, QStringLiteral("not a number"));
        showValueNotAvailable(control);
        return 0;
    }
    switch (control.kind) {
    case ControlKind::Numeric: {
        const int result = setSpinBox(operation, control, static_cast<QDoubleSpinBox *>(widget), value);
        // The value is only marked available after a successful set, so a refused value leaves a
        // "----" field as it was.
        if (result == 0) showValueAvailable(control);
        return result;
    }
    case ControlKind::IntegerNumeric:
        return setSpinBox(operation, control, static_cast<QSpinBox *>(widget), roundToInt(value));
    case ControlKind::Selector: {
        auto *selector = static_cast<QComboBox *>(widget);
        // The number is rounded first, so 9.6 selects the item whose value is 10. When several
        // items share a value, the lowest index wins.
        const int wanted = roundToInt(value);
        for (int index = 0; index < selector->count(); ++index) {
            int itemValue =
                control.selectorValues.empty() ? index : control.selectorValues[static_cast<std::size_t>(index)];
            if (itemValue != wanted) continue;
            QSignalBlocker quiet(selector);
            selector->setCurrentIndex(index);
            return 0;
        }
        return invalidValue(operation, control, QStringLiteral("no item has the value %1").arg(wanted));
    }
    case ControlKind::Switch: {
        QSignalBlocker quiet(widget);
        static_cast<QAbstractButton *>(widget)->setChecked(value != 0.0);
        showSwitchKnown(control);
        return 0;
    }
    case ControlKind::Led:
        // The Led's state exists only in the control record, and applyLook draws it from there.
        control.ledOn = value != 0.0;
        applyLook(control);
        return 0;
    case ControlKind::NumericIndicator:
        static_cast<QLCDNumber *>(widget)->display(value);
        return 0;
    case ControlKind::TextLine:
    case ControlKind::TextBox:
    case ControlKind::TextIndicator:
        // A number sent to a text control is shown as text through formatNumber.
        setText(control, formatNumber(value));
        return 0;
    // These kinds hold no value and fall through to the wrong-type error below.
    case ControlKind::CommandButton:
    case ControlKind::Timer:
    case ControlKind::Canvas:
        break;
    }
    return wrongType(operation, control, "a value");
}

int getNumber(int panel, int id, double &value) {
    int error = 0;
    // When no control matches, findControl sets the error code, and that code is returned
    // unchanged.
    Control *control = findControl("GetCtrlVal", panel, id, error);
    if (!control) return error;
    std::optional<double> number = numericValue(*control);
    if (!number) return wrongType("GetCtrlVal", *control, "a number");
    value = *number;
    return 0;
}

// Whole-number reads round to the nearest and saturate at the type's range.
template <typename Integer>
int getInteger(int panel, int id, Integer *value) {
    // The number is clamped to the target type's range before rounding, so unsigned char turns
    // 300.7 into 255 and -3 into 0. lround rounds halves away from zero, turning 2.5 into 3. A NaN
    // reading becomes the type's minimum, because fmax returns its non-NaN argument.
    double number = 0.0;
    int result = getNumber(panel, id, number);
    if (result < 0) return result;
    constexpr double low = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max());
    *value = static_cast<Integer>(std::lround(std::fmin(std::fmax(number, low), high)));
    return 0;
}

int rejectNull(const char *operation) {
    reportError(operation, QStringLiteral("no buffer for the result"));
    return UIE_INVALID_VALUE;
}

}  // namespace

// Values are saturated before the cast because converting an out-of-range double to int is
// undefined behaviour.
int roundToInt(double value) {
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::lround(value));
}

// At most capacity - 1 bytes of UTF-8 are copied. When the text is cut, the end steps back over
// continuation bytes (10xxxxxx) so that no character is split. For example, "€€" (six bytes) with
// capacity 5 first cuts at byte 4. That byte is a continuation byte, so the cut moves back to 3,
// leaving "€". The capacity must be at least 1.
void copyText(const QString &text, char *buffer, int capacity) {
    QByteArray bytes = text.toUtf8();
    int length = static_cast<int>(bytes.size());
    if (length > capacity - 1) {
        length = capacity - 1;
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
}

// The switch is unchecked with signals blocked. applyLook runs only when the known state actually
// changes, which avoids redundant repaints.
void showSwitchNotKnown(Control &control) {
    {
        QSignalBlocker quiet(control.widget);
        static_cast<QAbstractButton *>(control.widget.data())->setChecked(false);
    }
    // valueAvailable is shared with Numeric controls, but here it records whether the switch's
    // state is known.
    if (!control.valueAvailable) return;
    control.valueAvailable = false;
    applyLook(control);
}

void showSwitchKnown(Control &control) {
    if (control.valueAvailable) return;
    control.valueAvailable = true;
    applyLook(control);
}

}  // namespace ui_runtime

using namespace ui_runtime;

// A null buffer is reported and refused before the control is looked up.
int GetCtrlVal(int panel, int control, double *value) {
    if (!value) return rejectNull("GetCtrlVal");
    return getNumber(panel, control, *value);
}

// The integer overloads read through the double path and saturate to the type's range.
int GetCtrlVal(int panel, int control, int *value) {
    return value ? getInteger(panel, control, value) : rejectNull("GetCtrlVal");
}
int GetCtrlVal(int panel, int control, short *value) {
    return value ? getInteger(panel, control, value) : rejectNull("GetCtrlVal");
}
int GetCtrlVal(int panel, int control, unsigned short *value) {
    return value ? getInteger(panel, control, value) : rejectNull("GetCtrlVal");
}
int GetCtrlVal(int panel, int control, unsigned char *value) {
    return value ? getInteger(panel, control, value) : rejectNull("GetCtrlVal");
}

int GetCtrlVal(int panel, int id, char *text) {
    if (!text) return rejectNull("GetCtrlVal");
    int error = 0;
    Control *control = findControl("GetCtrlVal", panel, id, error);
    if (!control) return error;
    if (!isTextKind(control->kind)) return wrongType("GetCtrlVal", *control, "text");
    // Only the text kinds can be read as text, and the copy is cut to fit the smaller of the
    // 256-byte buffer and the control's own limit.
    copyText(textOf(*control), text, textCapacity(*control));
    return 0;
}

int SetCtrlVal(int panel, int id, double value) {
    int error = 0;
    Control *control = findControl("SetCtrlVal", panel, id, error);
    return control ? setNumericValue("SetCtrlVal", *control, value) : error;
}

// Every int is exact as a double, so this overload behaves like the double one; for example, a
// Selector still matches by value.
int SetCtrlVal(int panel, int control, int value) { return SetCtrlVal(panel, control, static_cast<double>(value)); }

// Setting text is the same as ResetTextBox, so any error is reported under that name.
int SetCtrlVal(int panel, int id, const char *text) { return ResetTextBox(panel, id, text); }

int ResetTextBox(int panel, int id, const char *text) {
    int error = 0;
    Control *control = findControl("ResetTextBox", panel, id, error);
    if (!control) return error;
    if (!isTextKind(control->kind)) return wrongType("ResetTextBox", *control, "text");
    // A null pointer is treated as empty text, which clears the control.
    setText(*control, QString::fromUtf8(text ? text : ""));
    return 0;
}

int GetTextBoxLine(int panel, int id, int line, char *buffer) {
    if (!buffer) return rejectNull("GetTextBoxLine");
    int error = 0;
    Control *control = findControl("GetTextBoxLine", panel, id, error);
    if (!control) return error;
    if (!isTextKind(control->kind)) return wrongType("GetTextBoxLine", *control, "text");
    const QStringList lines = textOf(*control).split(QLatin1Char('\n'));
    if (line < 0 || line >= lines.size()) {
        return invalidValue("GetTextBoxLine", *control, QStringLiteral("has no line %1").arg(line));
    }
    copyText(lines[line], buffer, textCapacity(*control));
    return 0;
}
