// Control attributes, and the look that the colour attributes give a
// control (a style sheet composed over the panel file's own).
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>
#include <cstring>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

// fromRgb(QRgb) sets alpha to opaque and name() gives "#rrggbb", so 0xFF0000 becomes "#ff0000".
// rgbOf masks the alpha back off so palette colours compare as 0xRRGGBB.
QString cssColor(int rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)).name(); }
int rgbOf(const QColor &color) { return static_cast<int>(color.rgb() & 0xFFFFFF); }

QColor ledOnColor(const Control &control) {
    // A colour set through ATTR_ON_COLOR wins. Next comes the panel file's "onColor" property, if
    // it parses as a colour, and last green.
    if (control.look.onColor) return QColor::fromRgb(static_cast<QRgb>(*control.look.onColor));
    QColor fromFile(control.widget->property("onColor").toString());
    return fromFile.isValid() ? fromFile : QColor(Qt::green);
}

bool isNumeric(const Control &control) {
    return control.kind == ControlKind::Numeric || control.kind == ControlKind::IntegerNumeric;
}
// Goes by the widget's class, not the control kind, so any control drawn as a QPushButton holds
// ATTR_CMD_BUTTON_COLOR.
bool isPushButton(const Control &control) { return qobject_cast<QPushButton *>(control.widget) != nullptr; }

// Which kinds of control hold which attribute.
bool holdsAttribute(const Control &control, int attribute) {
    // controlHolding checks this before every get and set, so setAttribute and attributeValue can
    // assume the attribute suits the control. An attribute not listed returns false and becomes
    // UIE_INVALID_ATTRIBUTE.
    const bool timer = control.kind == ControlKind::Timer;
    switch (attribute) {
    case ATTR_DIMMED:
    case ATTR_VISIBLE:
    case ATTR_LABEL_COLOR:
    case ATTR_OPERABLE_WHILE_WAITING:
        return !timer;
    case ATTR_CMD_BUTTON_COLOR:
        return isPushButton(control);
    case ATTR_TEXT_BGCOLOR:
        return !timer && control.kind != ControlKind::CommandButton;
    case ATTR_ON_COLOR:
        return control.kind == ControlKind::Switch || control.kind == ControlKind::Led;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
    case ATTR_CHECK_RANGE:
    case ATTR_ENTRY_REFUSED:
        return isNumeric(control);
    case ATTR_INTERVAL:
    case ATTR_ENABLED:
        return timer;
    default:
        return false;
    }
}

bool isColorAttribute(int attribute) {
    return attribute == ATTR_LABEL_COLOR || attribute == ATTR_CMD_BUTTON_COLOR || attribute == ATTR_TEXT_BGCOLOR ||
           attribute == ATTR_ON_COLOR;
}

// Returns a reference, so setAttribute assigns straight into the control's look. The default case
// serves ATTR_ON_COLOR, because both callers test isColorAttribute first.
std::optional<int> &colorSlot(Control &control, int attribute) {
    switch (attribute) {
    case ATTR_LABEL_COLOR:
        return control.look.labelColor;
    case ATTR_CMD_BUTTON_COLOR:
        return control.look.buttonColor;
    case ATTR_TEXT_BGCOLOR:
        return control.look.textBackground;
    default:
        return control.look.onColor;
    }
}

// The colour in effect when no attribute has set one: the widget's palette.
int defaultColor(const Control &control, int attribute) {
    // Reading an unset colour gives what the widget shows now. For the on colour, an LED gives its
    // effective on colour and a switch gives the palette's highlight.
    const QPalette &palette = control.widget->palette();
    switch (attribute) {
    case ATTR_LABEL_COLOR:
        return rgbOf(palette.color(control.widget->foregroundRole()));
    case ATTR_CMD_BUTTON_COLOR:
        return rgbOf(palette.color(QPalette::Button));
    case ATTR_TEXT_BGCOLOR:
        return rgbOf(palette.color(QPalette::Base));
    default:
        return control.kind == ControlKind::Led ? rgbOf(ledOnColor(control))
                                                : rgbOf(palette.color(QPalette::Highlight));
    }
}

template <typename SpinBox>
void setLimit(SpinBox *spinBox, int attribute, double value) {
    using Value = decltype(spinBox->value());
    // Integer spin boxes take the limit through roundToInt, and double ones take it as given.
    Value limit = std::is_integral_v<Value> ? static_cast<Value>(roundToInt(value)) : static_cast<Value>(value);
    QSignalBlocker quiet(spinBox);  // a value clamped to the new limit is no commit
    // Qt also moves the other limit when the new one crosses it: a maximum set below the minimum
    // drags the minimum down with it.
    if (attribute == ATTR_MAX_VALUE) {
        spinBox->setMaximum(limit);
    } else {
        spinBox->setMinimum(limit);
    }
}

// Writes one line on standard error naming the control and attribute, and returns
// UIE_INVALID_VALUE so callers can return it directly.
int invalid(const char *operation, const Control &control, int attribute, const QString &why) {
    reportError(operation, QStringLiteral("%1, attribute %2: %3").arg(describe(control)).arg(attribute).arg(why));
    return UIE_INVALID_VALUE;
}

int setAttribute(Control &control, int attribute, double value) {
    const char *operation = "SetCtrlAttribute";
    // NaN is refused for every attribute up front. Without this, ATTR_DIMMED's test against 0.0
    // would read NaN as dim.
    if (std::isnan(value)) return invalid(operation, control, attribute, QStringLiteral("not a number"));
    if (isColorAttribute(attribute)) {
        // A colour must be a whole number from 0 to 0xFFFFFF: 255.0 is blue, while 255.5 and -1
        // are refused.
        if (value < 0 || value > 0xFFFFFF || value != std::floor(value)) {
            return invalid(operation, control, attribute, QStringLiteral("%1 is not a colour 0xRRGGBB").arg(value));
        }
        colorSlot(control, attribute) = static_cast<int>(value);
        // applyLook rebuilds the whole style sheet from every slot, so setting one colour keeps
        // the others.
        applyLook(control);
        return 0;
    }
    switch (attribute) {
    case ATTR_DIMMED:
        // Any nonzero value dims the control, which also stops its input, and 0 makes it active
        // again.
        control.widget->setEnabled(value == 0.0);
        return 0;
    case ATTR_VISIBLE:
        control.widget->setVisible(value != 0.0);
        return 0;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE:
        if (auto *real = qobject_cast<QDoubleSpinBox *>(control.widget)) {
            setLimit(real, attribute, value);
        } else {
            setLimit(static_cast<QSpinBox *>(control.widget.data()), attribute, value);
        }
        if (!control.valueAvailable) showValueNotAvailable(control);  // still "----" within the new limits
        return 0;
    case ATTR_CHECK_RANGE:
        // Only exactly 0 or 1 is taken, so 0.5 is refused rather than truncated.
        if (value != 0.0 && value != 1.0) return invalid(operation, control, attribute, QStringLiteral("takes 0 or 1"));
        control.checkRange = static_cast<int>(value);
        return 0;
    case ATTR_OPERABLE_WHILE_WAITING:
        // Kept as a property on the widget rather than in Control, and attributeValue reads it
        // back from there.
        control.widget->setProperty(kOperableWhileWaitingProperty, value != 0.0);
        return 0;
    case ATTR_ENTRY_REFUSED:
        // Code can only clear the mark. Only a refused typed entry sets it.
        if (value != 0.0)
            return invalid(operation, control, attribute,
                           QStringLiteral("only the operator's entry sets it; 0 clears"));
        clearEntryRefusal(control);
        return 0;
    case ATTR_INTERVAL:
        // Both timer attributes are stored in Control first, and then updateTimer applies interval
        // and enabled state together.
        control.intervalSeconds = value;
        updateTimer(control);
        return 0;
    case ATTR_ENABLED:
        control.timerEnabled = value != 0.0;
        updateTimer(control);
        return 0;
    default:
        return UIE_INVALID_ATTRIBUTE;  // ruled out by holdsAttribute
    }
}

double attributeValue(const Control &control, int attribute) {
    if (isColorAttribute(attribute)) {
        // colorSlot takes a non-const Control, hence the const_cast. The slot is only read here.
        const std::optional<int> &set = colorSlot(const_cast<Control &>(control), attribute);
        return set ? *set : defaultColor(control, attribute);
    }
    switch (attribute) {
    case ATTR_DIMMED:
        return control.widget->isEnabled() ? 0 : 1;
    case ATTR_VISIBLE:
        // isHidden reports the widget's own hidden flag. A control on a panel not yet shown
        // therefore reads 1, where isVisible would read 0.
        return control.widget->isHidden() ? 0 : 1;
    case ATTR_MAX_VALUE:
    case ATTR_MIN_VALUE: {
        auto *real = qobject_cast<QDoubleSpinBox *>(control.widget);
        auto *whole = qobject_cast<QSpinBox *>(control.widget);
        // holdsAttribute allows these only on the two numeric kinds. When the widget is not a
        // QDoubleSpinBox it is taken to be a QSpinBox, which is what wireCommitSignals also
        // assumes.
        if (attribute == ATTR_MAX_VALUE) return real ? real->maximum() : whole->maximum();
        return real ? real->minimum() : whole->minimum();
    }
    case ATTR_CHECK_RANGE:
        return control.checkRange;
    case ATTR_OPERABLE_WHILE_WAITING:
        return control.widget->property(kOperableWhileWaitingProperty).toBool() ? 1 : 0;
    case ATTR_ENTRY_REFUSED:
        return control.entryRefused ? 1 : 0;
    case ATTR_INTERVAL:
        return control.intervalSeconds;
    // Reached only for ATTR_ENABLED, because holdsAttribute lets no other timer attribute through.
    default:  // ATTR_ENABLED
        return control.timerEnabled ? 1 : 0;
    }
}

// Returns nullptr with `error` set either to findControl's error or to UIE_INVALID_ATTRIBUTE. On
// success `error` is left as it was.
Control *controlHolding(const char *operation, int panel, int id, int attribute, int &error) {
    Control *control = findControl(operation, panel, id, error);
    if (control && !holdsAttribute(*control, attribute)) {
        reportError(operation, QStringLiteral("%1 has no attribute %2").arg(describe(*control)).arg(attribute));
        error = UIE_INVALID_ATTRIBUTE;
        return nullptr;
    }
    return control;
}

// Both getters share this path. The value is kept as a double and only rounded by the int
// overload.
int getAttribute(int panel, int id, int attribute, double &value) {
    int error = 0;
    Control *control = controlHolding("GetCtrlAttribute", panel, id, attribute, error);
    if (!control) return error;
    value = attributeValue(*control, attribute);
    return 0;
}

// A file's style sheet given as bare declarations applies to the widget.
QString fileRules(const Control &control, const QString &selector) {
    const QString &sheet = control.look.fileStyleSheet;
    if (sheet.trimmed().isEmpty()) return {};
    // A sheet containing a brace is taken as full rules and used as is. Bare declarations are
    // wrapped in the widget's class selector, so "color: red" on a QPushButton becomes
    // "QPushButton { color: red }".
    return sheet.contains(QLatin1Char('{')) ? sheet + QLatin1Char('\n')
                                            : QStringLiteral("%1 { %2 }\n").arg(selector, sheet);
}

}  // namespace

// The file's rules come first, then one rule of runtime declarations under the same class
// selector, then state rules. A later declaration of equal specificity overrides an earlier one,
// so attribute colours beat the file's bare declarations.
void applyLook(Control &control) {
    const QString selector = QString::fromLatin1(control.widget->metaObject()->className());
    const Look &look = control.look;
    QString declarations;
    if (look.labelColor) declarations += QStringLiteral("color: %1; ").arg(cssColor(*look.labelColor));
    if (look.textBackground)
        declarations += QStringLiteral("background-color: %1; ").arg(cssColor(*look.textBackground));
    // This comes after the text background, so the red refusal mark shows over a set background
    // while the entry is marked.
    if (control.entryRefused) declarations += QStringLiteral("background-color: #ffd6d6; border: 2px solid #d00000; ");
    // A switch set to NaN looks greyed with a dashed frame until a number is set or the operator
    // switches it.
    if (control.kind == ControlKind::Switch && !control.valueAvailable)
        declarations += QStringLiteral("color: #8a8f94; background-color: #e4e6e8; border: 2px dashed #9aa0a6; ");
    QString extra;
    if (look.buttonColor) {
        declarations +=
            QStringLiteral("background-color: %1; border: 1px solid #303030; border-radius: 3px; padding: 3px 8px; ")
                .arg(cssColor(*look.buttonColor));
        // darker(150) divides the colour's value by 1.5, so a pressed 0x0000FF button shows as
        // #0000aa.
        extra += QStringLiteral("%1:pressed { background-color: %2; }\n")
                     .arg(selector, QColor::fromRgb(static_cast<QRgb>(*look.buttonColor)).darker(150).name());
        extra += QStringLiteral("%1:disabled { background-color: #a0a0a0; color: #606060; }\n").arg(selector);
    }
    if (control.kind == ControlKind::Led) {
        const QColor on = ledOnColor(control);
        // An unlit LED uses darker(300): green 0x00FF00 shows as #005500.
        declarations += QStringLiteral("background-color: %1; border: 1px solid #303030; border-radius: 6px; ")
                            .arg((control.ledOn ? on : on.darker(300)).name());
    } else if (look.onColor && control.kind == ControlKind::Switch) {
        // A push-button switch is coloured in its whole checked state, while a check box is
        // coloured only in its indicator.
        const QString part = isPushButton(control) ? QStringLiteral(":checked") : QStringLiteral("::indicator:checked");
        extra += QStringLiteral("%1%2 { background-color: %3; border: 1px solid #303030; }\n")
                     .arg(selector, part, cssColor(*look.onColor));
    }
    QString sheet = fileRules(control, selector);
    if (!declarations.isEmpty()) sheet += QStringLiteral("%1 { %2}\n").arg(selector, declarations);
    sheet += extra;
    // Setting a style sheet restyles the widget: costly, so only on a change.
    if (control.widget->styleSheet() != sheet) control.widget->setStyleSheet(sheet);
}

}  // namespace ui_runtime

using namespace ui_runtime;

// The int overload widens to double and comes here, so both setters share one checked path.
int SetCtrlAttribute(int panel, int id, int attribute, double value) {
    int error = 0;
    Control *control = controlHolding("SetCtrlAttribute", panel, id, attribute, error);
    return control ? setAttribute(*control, attribute, value) : error;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    return SetCtrlAttribute(panel, control, attribute, static_cast<double>(value));
}

int GetCtrlAttribute(int panel, int control, int attribute, double *value) {
    // A null pointer gets UIE_INVALID_VALUE without a report.
    if (!value) return UIE_INVALID_VALUE;
    return getAttribute(panel, control, attribute, *value);
}

int GetCtrlAttribute(int panel, int control, int attribute, int *value) {
    if (!value) return UIE_INVALID_VALUE;
    double number = 0.0;
    int result = getAttribute(panel, control, attribute, number);
    // `*value` is written only on success, rounded through roundToInt.
    if (result == 0) *value = roundToInt(number);
    return result;
}

int SetCtrlToolTip(int panel, int id, const char *text) {
    int error = 0;
    Control *control = findControl("SetCtrlToolTip", panel, id, error);
    if (!control) return error;
    constexpr const char *kOwnToolTip = "qarnelOwnToolTip";
    QWidget *widget = control->widget;
    // The first call stores the panel file's tool-tip in a widget property. The isValid test keeps
    // later calls from overwriting it, so an empty text can always restore the file's tool-tip.
    if (!widget->property(kOwnToolTip).isValid()) widget->setProperty(kOwnToolTip, widget->toolTip());
    const QString wanted = QString::fromUtf8(text ? text : "");
    widget->setToolTip(wanted.isEmpty() ? widget->property(kOwnToolTip).toString() : wanted);
    return 0;
}

int GetRefusedEntry(int panel, int id, char *typed) {
    if (!typed) return UIE_INVALID_VALUE;
    int error = 0;
    Control *control = findControl("GetRefusedEntry", panel, id, error);
    if (!control) return error;
    // At most 255 characters and then at most 255 bytes, so with the NUL the text fits the
    // caller's 256-byte buffer.
    const QByteArray bytes = control->refusedEntry.left(255).toUtf8().left(255);
    std::memcpy(typed, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    typed[bytes.size()] = '\0';
    // The stored text is copied whether or not the field is marked. The result is the stored
    // reason only while entryRefused is set, and 0 otherwise.
    return control->entryRefused ? control->refusalReason : 0;
}
