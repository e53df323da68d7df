// Operator actions and inspection for tests, in the real event loop.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>

#include "runtime.h"
#include "scripted_popups.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace ui_seam {

namespace {

using ui_runtime::Control;
using ui_runtime::ControlKind;

// An operator can act only on a control that is there and not dimmed.
Control *operable(const char *action, int panel, int id) {
    // findControl reports its own failures under the action's name, so a null here returns without
    // a second report; a control that is found but has a disabled widget is reported as dimmed.
    int error = 0;
    Control *control = ui_runtime::findControl(action, panel, id, error);
    if (!control) return nullptr;
    if (!control->widget->isEnabled()) {
        ui_runtime::reportError(
            action, ui_runtime::describe(*control) + QStringLiteral(" is dimmed: an operator cannot use it"));
        return nullptr;
    }
    return control;
}

void rejectKind(const char *action, const Control &control) {
    ui_runtime::reportError(action, ui_runtime::describe(control) + QStringLiteral(" cannot take this action"));
}

}  // namespace

// Only the four value-holding kinds are accepted. The value goes in through SetCtrlVal, and one
// EVENT_COMMIT is dispatched to the callback only when that call succeeds.
void commitValue(int panel, int id, double value) {
    Control *control = operable("ui_seam::commitValue", panel, id);
    if (!control) return;
    switch (control->kind) {
    case ControlKind::Numeric:
    case ControlKind::IntegerNumeric:
    case ControlKind::Selector:
    case ControlKind::Switch:
        // The value arrives as an edit would leave it (clamped, say), then
        // the one commit of that edit.
        if (SetCtrlVal(panel, id, value) < 0) return;
        break;
    default:
        rejectKind("ui_seam::commitValue", *control);
        return;
    }
    ui_runtime::dispatch(panel, id, EVENT_COMMIT);
}

// The int form converts to double and goes through the same checks.
void commitValue(int panel, int control, int value) { commitValue(panel, control, static_cast<double>(value)); }

// Only text lines and text boxes take text; the commit is dispatched after ResetTextBox whatever
// that call returns.
void commitText(int panel, int id, const std::string &text) {
    Control *control = operable("ui_seam::commitText", panel, id);
    if (!control) return;
    if (control->kind != ControlKind::TextLine && control->kind != ControlKind::TextBox) {
        rejectKind("ui_seam::commitText", *control);
        return;
    }
    ResetTextBox(panel, id, text.c_str());
    ui_runtime::dispatch(panel, id, EVENT_COMMIT);
}

// Accepts any control whose widget is a QAbstractButton. click() emits the same signals a mouse
// click does, so the callback gets whatever those signals lead to rather than a directly
// dispatched commit.
void pressButton(int panel, int id) {
    Control *control = operable("ui_seam::pressButton", panel, id);
    if (!control) return;
    auto *button = qobject_cast<QAbstractButton *>(control->widget);
    if (!button) {
        rejectKind("ui_seam::pressButton", *control);
        return;
    }
    button->click();  // a switch toggles, as under the mouse
}

// Unlike the operator actions, a tick goes through findControl alone, so a dimmed timer control
// still gets it; only Timer controls are accepted.
void tick(int panel, int id) {
    int error = 0;
    Control *control = ui_runtime::findControl("ui_seam::tick", panel, id, error);
    if (!control) return;
    if (control->kind != ControlKind::Timer) {
        rejectKind("ui_seam::tick", *control);
        return;
    }
    ui_runtime::deliverTick(panel, id);
}

void post(std::function<void()> action) { QTimer::singleShot(0, QCoreApplication::instance(), std::move(action)); }

// A nested event loop ended by a single-shot timer, so timers, repaints and posted work all run
// for the given wall time.
void processEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QWidget *panelWidget(int panel) {
    ui_runtime::Panel *found = ui_runtime::findPanel(panel);
    // Null for an unknown handle.
    return found ? found->widget.data() : nullptr;
}

std::vector<int> openPanels() {
    std::vector<int> handles;
    // Handles come out in the order in which the runtime's panel map yields them.
    for (const auto &[handle, panel] : ui_runtime::panels()) handles.push_back(handle);
    return handles;
}

bool timerCallbacksSuspended() { return ui_runtime::timersSuspended(); }
int closeComCalls() { return ui_runtime::closeComCallCount(); }

void reset() {
    while (!ui_runtime::panels().empty()) ui_runtime::forgetPanel(ui_runtime::panels().begin()->first);
    ui_runtime::popupStack().clear();
    // Delivers pending deferred deletions now rather than at some later pass of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetPopupScripts();
    ui_runtime::setTimersSuspended(false);
    ui_runtime::resetCloseComCalls();
    ui_runtime::resetEventLoops();
}

}  // namespace ui_seam
