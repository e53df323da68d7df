// The widgets behind panels and canvas controls, for program parts drawn
// with Qt directly.
#include "runtime.h"
#include "uiruntime.h"
#include "uiruntime_qt.h"

using namespace ui_runtime;

QWidget *GetPanelQWidget(int panel) {
    int error = 0;
    Panel *found = findPanel("GetPanelQWidget", panel, error);
    return found ? found->widget.data() : nullptr;
}

QWidget *GetCanvasQWidget(int panel, int control) {
    int error = 0;
    Control *found = findControl("GetCanvasQWidget", panel, control, error);
    if (!found) return nullptr;
    if (found->kind != ControlKind::Canvas) {
        reportError("GetCanvasQWidget", describe(*found) + QStringLiteral(" is not a canvas"));
        return nullptr;
    }
    return found->widget.data();
}
