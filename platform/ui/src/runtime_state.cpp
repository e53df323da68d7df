// The registry of panels and callbacks, and the error reports.
#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QThread>

#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {
int closeComCalls = 0;

std::map<std::string, CtrlCallbackPtr> &callbackRegistry() {
    static std::map<std::string, CtrlCallbackPtr> registry;
    return registry;
}
}  // namespace

// The line is flushed at once, so it is out on standard error before whatever the failing
// operation does next.
void reportError(const char *operation, const QString &explanation) {
    std::fprintf(stderr, "%s: %s\n", operation, explanation.toUtf8().constData());
    std::fflush(stderr);
}

std::map<int, Panel> &panels() {
    static std::map<int, Panel> loaded;
    return loaded;
}

Panel *findPanel(int handle) {
    auto found = panels().find(handle);
    return found == panels().end() ? nullptr : &found->second;
}

// Initialisation is checked before the thread, so an uninitialised runtime reports that rather
// than a thread error.
int unusable(const char *operation) {
    if (!initialised()) {
        reportError(operation, QStringLiteral("the user-interface runtime is not initialised"));
        return UIE_NOT_INITIALISED;
    }
    // Widgets live on the one user-interface thread; touching them from
    // another would corrupt them.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        reportError(operation, QStringLiteral("called outside the user-interface thread"));
        return UIE_WRONG_THREAD;
    }
    return 0;
}

// error is always written: 0 on success, otherwise negative. For example, handle 7 with no loaded
// panel gives UIE_INVALID_PANEL and the line "no panel with handle 7".
Panel *findPanel(const char *operation, int handle, int &error) {
    error = unusable(operation);
    if (error < 0) return nullptr;
    Panel *found = findPanel(handle);
    if (!found) {
        reportError(operation, QStringLiteral("no panel with handle %1").arg(handle));
        error = UIE_INVALID_PANEL;
    }
    return found;
}

// When the panel lookup fails, its error and report stand unchanged and no control message is
// added.
Control *findControl(const char *operation, int panel, int control, int &error) {
    Panel *found = findPanel(operation, panel, error);
    if (!found) return nullptr;
    auto it = found->controls.find(control);
    if (it == found->controls.end()) {
        reportError(operation,
                    QStringLiteral("panel %1 (%2) has no control %3").arg(panel).arg(found->fileName).arg(control));
        error = UIE_INVALID_CONTROL;
        return nullptr;
    }
    return &it->second;
}

// A control whose widget is gone (the QPointer reads null) shows empty parentheses, as in "control
// 5 ()".
QString describe(const Control &control) {
    QString name = control.widget ? control.widget->objectName() : QString();
    return QStringLiteral("control %1 (%2)").arg(control.id).arg(name);
}

bool callbackRegistered(const QString &name) { return callbackRegistry().count(name.toStdString()) != 0; }

// This lookup makes no report: an unknown panel or control, an empty callback name or an
// unregistered name all return without a call.
void dispatch(int panel, int control, int event, int eventData1) {
    Panel *found = findPanel(panel);
    if (!found) return;
    auto it = found->controls.find(control);
    if (it == found->controls.end() || it->second.callbackName.isEmpty()) return;
    auto callback = callbackRegistry().find(it->second.callbackName.toStdString());
    if (callback == callbackRegistry().end()) return;  // checked when the panel was loaded
    // The callback may discard this very panel: nothing here is used afterwards.
    callback->second(panel, control, event, nullptr, eventData1, 0);
}

int closeComCallCount() { return closeComCalls; }
void resetCloseComCalls() { closeComCalls = 0; }

// Handles appear in the order installed: InstallPopup adds each only once, and forgetPanel removes
// it wherever it stands.
std::vector<int> &popupStack() {
    static std::vector<int> installed;
    return installed;
}

}  // namespace ui_runtime

// A null table does nothing. Entries with a null name or callback are skipped, and a name given
// again replaces the earlier callback.
void RegisterCallbacks(const UICallbackBinding *table, std::size_t count) {
    if (!table) return;
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].name && table[i].callback) ui_runtime::callbackRegistry()[table[i].name] = table[i].callback;
    }
}

// The serial port belongs to the VISA session, which closes it; this only
// keeps the call count that tests look at.
int CloseCom(int) {
    // The count is only read through closeComCallCount and zeroed by resetCloseComCalls.
    ++ui_runtime::closeComCalls;
    return 0;
}
