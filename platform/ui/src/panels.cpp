// Showing, installing as popups, removing and discarding panels.
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

// A panel ends only through its own buttons (OK, Quit, ...): the window's
// close button and a dialog's Escape would otherwise leave an event loop
// waiting for a callback that never comes.
class PanelWindowGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && qobject_cast<QDialog *>(watched) &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

void showWindow(QWidget *window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

void guardPanelWindow(QWidget *window) { window->installEventFilter(new PanelWindowGuard(window)); }

void forgetPanel(int handle) {
    auto &stack = popupStack();
    stack.erase(std::remove(stack.begin(), stack.end(), handle), stack.end());
    auto found = panels().find(handle);
    if (found == panels().end()) return;
    for (auto &[id, control] : found->second.controls) {
        if (control.timer) control.timer->stop();
    }
    // The panel's own callback may be running (its OK button, say): the
    // widget goes once control is back in the event loop.
    if (QWidget *widget = found->second.widget) {
        widget->hide();
        widget->deleteLater();
    }
    panels().erase(found);
}

}  // namespace ui_runtime

int DisplayPanel(int panel) {
    using namespace ui_runtime;
    int error = 0;
    Panel *found = findPanel("DisplayPanel", panel, error);
    if (!found) return error;
    showWindow(found->widget);
    return 0;
}

int InstallPopup(int panel) {
    using namespace ui_runtime;
    int error = 0;
    Panel *found = findPanel("InstallPopup", panel, error);
    if (!found) return error;
    auto &stack = popupStack();
    if (std::find(stack.begin(), stack.end(), panel) == stack.end()) stack.push_back(panel);
    if (found->widget->isVisible()) found->widget->hide();  // modality changes take effect on showing
    found->widget->setWindowModality(Qt::ApplicationModal);
    showWindow(found->widget);
    return 0;
}

// A removed popup is freed: every popup is loaded afresh for each opening,
// so its handle is not used again.
int RemovePopup(int removeAll) {
    using namespace ui_runtime;
    if (int error = unusable("RemovePopup")) return error;
    auto &stack = popupStack();
    if (removeAll) {
        while (!stack.empty()) forgetPanel(stack.back());
    } else if (!stack.empty()) {
        forgetPanel(stack.back());
    }
    return 0;
}

int DiscardPanel(int panel) {
    using namespace ui_runtime;
    int error = 0;
    if (!findPanel("DiscardPanel", panel, error)) return error;
    forgetPanel(panel);
    return 0;
}
