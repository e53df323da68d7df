// When an operator's edit becomes a commit event. Values set from code go
// through signal blockers (or, for text, reset the edit's modified flag), so
// only the operator's changes reach these connections.
#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

void commit(int panel, int control) { dispatch(panel, control, EVENT_COMMIT); }

// A numeric commits when its value changes (an arrow, or Enter or leaving
// the field after typing), and on an Enter that changed nothing; never twice
// for one edit. A typed entry the field refuses commits nothing.
class NumericEnterWatcher : public QObject {
public:
    NumericEnterWatcher(QObject *parent, int panel, int control) : QObject(parent), panel_(panel), control_(control) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent *>(event)->key();
            Control *control = controlAt(panel_, control_);
            if (control && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                control->enterPressed = true;
                control->committedSinceEnter = false;
                if (refuseTypedEntry(panel_, *control)) {
                    control->enterPressed = false;
                    return true;
                }
            }
        } else if (event->type() == QEvent::FocusOut) {
            if (Control *control = controlAt(panel_, control_)) refuseTypedEntry(panel_, *control);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int panel_;
    int control_;
};

void numericValueChanged(int panel, int id) {
    Control *control = controlAt(panel, id);
    if (!control) return;
    control->committedSinceEnter = true;
    clearEntryRefusal(*control);
    showValueAvailable(*control);
    commit(panel, id);
}

void numericEditingFinished(int panel, int id) {
    Control *control = controlAt(panel, id);
    if (!control) return;
    const bool unchangedEnter = control->enterPressed && !control->committedSinceEnter;
    control->enterPressed = false;
    if (unchangedEnter) commit(panel, id);
}

template <typename SpinBox>
void wireNumeric(SpinBox *spinBox, int panel, int id) {
    spinBox->setKeyboardTracking(false);
    guardTypedEntry(spinBox);
    spinBox->installEventFilter(new NumericEnterWatcher(spinBox, panel, id));
    QObject::connect(spinBox, &SpinBox::valueChanged, spinBox, [panel, id] { numericValueChanged(panel, id); });
    QObject::connect(spinBox, &QAbstractSpinBox::editingFinished, spinBox,
                     [panel, id] { numericEditingFinished(panel, id); });
}

// A several-line text box commits when the operator leaves it after an edit.
class TextBoxFocusWatcher : public QObject {
public:
    TextBoxFocusWatcher(QPlainTextEdit *parent, int panel, int control)
        : QObject(parent), textBox_(parent), panel_(panel), control_(control) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::FocusOut && textBox_->document()->isModified()) {
            textBox_->document()->setModified(false);
            commit(panel_, control_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit *textBox_;
    int panel_;
    int control_;
};

}  // namespace

Control *controlAt(int panel, int control) {
    Panel *found = findPanel(panel);
    if (!found) return nullptr;
    auto it = found->controls.find(control);
    return it == found->controls.end() ? nullptr : &it->second;
}

void wireCommitSignals(int panel, Control &control) {
    QWidget *widget = control.widget;
    const int id = control.id;
    auto commitThis = [panel, id] { commit(panel, id); };
    switch (control.kind) {
    case ControlKind::Numeric:
        wireNumeric(static_cast<QDoubleSpinBox *>(widget), panel, id);
        break;
    case ControlKind::IntegerNumeric:
        wireNumeric(static_cast<QSpinBox *>(widget), panel, id);
        break;
    case ControlKind::Selector:
        QObject::connect(static_cast<QComboBox *>(widget), &QComboBox::currentIndexChanged, widget, commitThis);
        break;
    case ControlKind::Switch:
        // The operator's switching makes the state known again.
        QObject::connect(static_cast<QAbstractButton *>(widget), &QAbstractButton::toggled, widget, [panel, id] {
            if (Control *switched = controlAt(panel, id)) showSwitchKnown(*switched);
            commit(panel, id);
        });
        break;
    case ControlKind::CommandButton:
        QObject::connect(static_cast<QAbstractButton *>(widget), &QAbstractButton::clicked, widget, commitThis);
        break;
    case ControlKind::TextLine: {
        auto *line = static_cast<QLineEdit *>(widget);
        // Enter always commits; leaving the field only after an edit.
        QObject::connect(line, &QLineEdit::returnPressed, line, [line, commitThis] {
            line->setModified(false);
            commitThis();
        });
        QObject::connect(line, &QLineEdit::editingFinished, line, [line, commitThis] {
            if (!line->isModified()) return;
            line->setModified(false);
            commitThis();
        });
        break;
    }
    case ControlKind::TextBox: {
        auto *textBox = static_cast<QPlainTextEdit *>(widget);
        // Key and focus events go to the viewport's owner, the text edit.
        textBox->installEventFilter(new TextBoxFocusWatcher(textBox, panel, id));
        break;
    }
    case ControlKind::TextIndicator:
    case ControlKind::Led:
    case ControlKind::NumericIndicator:
    case ControlKind::Timer:
    case ControlKind::Canvas:
        break;
    }
}

}  // namespace ui_runtime
