// Waiting for work on another thread with the panels alive: repaints and
// timer ticks go on, the operator's input is held off.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

int waitDepth = 0;

// Pressing, typing, scrolling, dropping: what an operator does to a control.
bool isOperatorInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The target, or a widget it belongs to within its window, is a control
// marked operable while waiting.
bool operableWhileWaiting(QObject *target) {
    for (QObject *object = target; object; object = object->parent()) {
        if (object->property(kOperableWhileWaitingProperty).toBool()) return true;
        if (object->isWidgetType() && static_cast<QWidget *>(object)->isWindow()) break;
    }
    return false;
}

class InputHold : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (waitDepth > 0 && isOperatorInput(event->type()) && !operableWhileWaiting(watched)) return true;
        return QObject::eventFilter(watched, event);
    }
};

void installInputHold() {
    static QObject *hold = nullptr;
    if (hold) return;
    hold = new InputHold(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(hold);
}

}  // namespace

}  // namespace ui_runtime

int WaitForCompletion(int (*finished)(void *data), void *data) {
    using namespace ui_runtime;
    if (int error = unusable("WaitForCompletion")) return error;
    if (!finished) return UIE_INVALID_VALUE;
    if (finished(data)) return 0;
    installInputHold();
    ++waitDepth;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished(data)) loop.quit();
    });
    check.start();
    loop.exec();
    QApplication::restoreOverrideCursor();
    --waitDepth;
    return 0;
}
