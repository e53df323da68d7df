// What an operator types into a numeric: the whole entry counts or nothing
// does. An entry that is not a number, lies outside the limits or holds more
// decimals than the field keeps is refused: the field is marked, says why in
// its tool-tip, shows its last value again, and nothing is committed. Qt's
// own spin box would instead drop keystrokes one by one ("99999" becomes 9,
// "1e3" becomes 13) or quietly re-commit the old value.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QValidator>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

// Lets every keystroke through; the entry is judged as a whole on Enter or
// when the operator leaves the field.
class WholeEntryValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &, int &) const override { return Acceptable; }
};

const char *kToolTipProperty = "qarnelFileToolTip";

struct Verdict {
    std::optional<double> value;  // the entry's number when accepted
    QString refusal;              // why not, otherwise
    int reason = 0;               // ENTRY_ value of the refusal
};

QString numberText(double value, int decimals) { return QString::number(value, 'f', decimals); }

// The number the whole text gives, in the C locale's notation.
std::optional<double> parseNumber(const QString &text, bool wholeOnly) {
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty()) return std::nullopt;
    // Decimal notation only: no hexadecimal, no infinity, no other letters.
    for (char c : bytes)
        if (!(c >= '0' && c <= '9') && c != '.' && c != '+' && c != '-' && c != 'e' && c != 'E') return std::nullopt;
    char *end = nullptr;
    errno = 0;
    if (wholeOnly) {
        const long long number = std::strtoll(bytes.constData(), &end, 10);
        if (errno == ERANGE || *end != '\0') return std::nullopt;
        return static_cast<double>(number);
    }
    const double number = std::strtod(bytes.constData(), &end);
    if (errno == ERANGE || *end != '\0' || !std::isfinite(number)) return std::nullopt;
    return number;
}

Verdict judge(const QString &typed, double minimum, double maximum, int decimals, bool wholeOnly) {
    const std::optional<double> number = parseNumber(typed, wholeOnly);
    if (!number)
        return {std::nullopt, QStringLiteral("\"%1\" is not a number").arg(typed.trimmed()), ENTRY_NOT_A_NUMBER};
    if (*number < minimum || *number > maximum) {
        return {std::nullopt,
                QStringLiteral("%1 lies outside %2 to %3")
                    .arg(typed.trimmed(), numberText(minimum, decimals), numberText(maximum, decimals)),
                ENTRY_OUTSIDE_LIMITS};
    }
    const double scale = std::pow(10.0, decimals);
    if (std::fabs(std::round(*number * scale) / scale - *number) > 1e-9 * std::max(1.0, std::fabs(*number))) {
        return {std::nullopt, QStringLiteral("%1 has more than %2 decimals").arg(typed.trimmed()).arg(decimals),
                ENTRY_TOO_MANY_DECIMALS};
    }
    return {number, {}};
}

QLineEdit *editOf(QWidget *spinBox) { return spinBox->findChild<QLineEdit *>(); }

void mark(Control &control, const QString &typed, const QString &why, int reason) {
    QWidget *widget = control.widget;
    if (!control.entryRefused) widget->setProperty(kToolTipProperty, widget->toolTip());
    control.entryRefused = true;
    control.refusedEntry = typed;
    control.refusalReason = reason;
    widget->setToolTip(QStringLiteral("Entry refused: %1. The field keeps its last value.").arg(why));
    applyLook(control);
}

}  // namespace

void guardTypedEntry(QWidget *spinBox) {
    if (QLineEdit *edit = editOf(spinBox)) edit->setValidator(new WholeEntryValidator(edit));
}

void clearEntryRefusal(Control &control) {
    if (!control.entryRefused) return;
    control.entryRefused = false;
    control.refusedEntry.clear();
    control.refusalReason = 0;
    control.widget->setToolTip(control.widget->property(kToolTipProperty).toString());
    applyLook(control);
}

bool refuseTypedEntry(int panel, Control &control) {
    auto *spinBox = qobject_cast<QAbstractSpinBox *>(control.widget);
    QLineEdit *edit = spinBox ? editOf(spinBox) : nullptr;
    if (!edit || !edit->isModified()) return false;  // nothing typed since the field was last set
    Verdict verdict;
    auto *real = qobject_cast<QDoubleSpinBox *>(spinBox);
    auto *whole = qobject_cast<QSpinBox *>(spinBox);
    QString typed = edit->text();
    const QString prefix = real ? real->prefix() : whole->prefix();
    const QString suffix = real ? real->suffix() : whole->suffix();
    if (!prefix.isEmpty() && typed.startsWith(prefix)) typed.remove(0, prefix.size());
    if (!suffix.isEmpty() && typed.endsWith(suffix)) typed.chop(suffix.size());
    if (real) {
        verdict = judge(typed, real->minimum(), real->maximum(), real->decimals(), false);
    } else {
        verdict = judge(typed, whole->minimum(), whole->maximum(), 0, true);
    }
    if (!verdict.value) {
        mark(control, typed.trimmed(), verdict.refusal, verdict.reason);
        // Told to the program once the key or focus event is over, so that
        // its callback may talk to the instrument.
        QMetaObject::invokeMethod(
            qApp, [panel, id = control.id, reason = verdict.reason] { dispatch(panel, id, EVENT_ENTRY_REFUSED, reason); },
            Qt::QueuedConnection);
        // The field shows its last value (or "----") again; nothing changes,
        // so nothing is committed.
        const bool atMinimum = real ? real->value() == real->minimum() : whole->value() == whole->minimum();
        QString shown =
            real ? real->textFromValue(real->value()) : QString::number(whole->value(), whole->displayIntegerBase());
        if (atMinimum && !spinBox->specialValueText().isEmpty()) {
            shown = spinBox->specialValueText();
        } else {
            shown = prefix + shown + suffix;
        }
        edit->setText(shown);
        edit->setModified(false);
        return true;
    }
    edit->setModified(false);
    clearEntryRefusal(control);
    showValueAvailable(control);
    // The accepted number, exactly; its commit follows from the change (or,
    // unchanged, from the Enter).
    if (real) {
        real->setValue(*verdict.value);
    } else {
        whole->setValue(static_cast<int>(*verdict.value));
    }
    return false;
}

void showValueNotAvailable(Control &control) {
    auto *real = qobject_cast<QDoubleSpinBox *>(control.widget);
    if (!real) return;
    QSignalBlocker quiet(real);
    real->setSpecialValueText(QStringLiteral("----"));
    real->setValue(real->minimum());
    control.valueAvailable = false;
}

void showValueAvailable(Control &control) {
    if (control.valueAvailable) return;
    auto *real = qobject_cast<QDoubleSpinBox *>(control.widget);
    if (!real) return;
    QSignalBlocker quiet(real);
    real->setSpecialValueText(QString());
    control.valueAvailable = true;
}

}  // namespace ui_runtime
