// Timer controls: a QTimer behind an invisible widget, ticking while the
// timer is enabled with an interval above zero and its panel is shown.
#include <QTimer>

#include <climits>
#include <cmath>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {
bool suspended = false;

int intervalMilliseconds(double seconds) {
    const double milliseconds = std::round(seconds * 1000.0);
    if (milliseconds < 1.0) return 1;  // never a zero-interval busy loop
    if (milliseconds > INT_MAX) return INT_MAX;
    return static_cast<int>(milliseconds);
}
}  // namespace

bool timersSuspended() { return suspended; }
void setTimersSuspended(bool state) { suspended = state; }

void updateTimer(Control &control) {
    if (!control.timer) return;
    // An interval of zero or below (or not a number) stops the timer.
    const bool runs = control.timerEnabled && control.intervalSeconds > 0.0;
    if (!runs) {
        control.timer->stop();
        return;
    }
    control.timer->setInterval(intervalMilliseconds(control.intervalSeconds));
    if (!control.timer->isActive()) control.timer->start();
}

void setUpTimer(int panel, Control &control) {
    QWidget *widget = control.widget;
    widget->hide();
    control.intervalSeconds = widget->property("interval").toDouble();
    // "enabled" is also QWidget's own property, so a file's false arrives as
    // a disabled widget.
    control.timerEnabled = widget->isEnabled();
    control.timer = new QTimer(widget);
    const int id = control.id;
    QObject::connect(control.timer, &QTimer::timeout, widget, [panel, id] {
        Panel *owner = findPanel(panel);
        if (owner && owner->widget && owner->widget->isVisible()) deliverTick(panel, id);
    });
    updateTimer(control);
}

void deliverTick(int panel, int id) {
    Control *control = controlAt(panel, id);
    // A callback still running (it opened a modal popup, say) gets no second
    // tick underneath itself.
    if (!control || suspended || control->tickRunning) return;
    control->tickRunning = true;
    dispatch(panel, id, EVENT_TIMER_TICK);
    if (Control *after = controlAt(panel, id)) after->tickRunning = false;
}

}  // namespace ui_runtime

int SuspendTimerCallbacks() {
    ui_runtime::setTimersSuspended(true);
    return 0;
}

int ResumeTimerCallbacks() {
    ui_runtime::setTimersSuspended(false);
    return 0;
}
