#include "panel_dock.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "globals.h"
#include "uiruntime.h"
#include "uiruntime_qt.h"

namespace {

QWidget *areaOf(int dockArea) { return mainPanel > 0 ? GetCanvasQWidget(mainPanel, dockArea) : nullptr; }

void openArea(QWidget *area, bool open) {
    area->setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
    if (!open) {
        if (QWidget *main = GetPanelQWidget(mainPanel)) main->adjustSize();
    }
}

}  // namespace

void dockPanel(int panel, int dockArea, bool docked) {
    QWidget *area = areaOf(dockArea);
    QWidget *panelWidget = GetPanelQWidget(panel);
    if (!area || !panelWidget) return;
    if (docked) {
        QLayout *layout = area->layout();
        if (!layout) {
            layout = new QVBoxLayout(area);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(panelWidget);
        openArea(area, true);
        panelWidget->show();
    } else {
        if (area->layout()) area->layout()->removeWidget(panelWidget);
        panelWidget->setParent(nullptr, Qt::Window);
        openArea(area, false);
        DisplayPanel(panel);
    }
}

void showDockablePanel(int panel, int dockArea, bool docked) {
    if (!docked) {
        DisplayPanel(panel);
        return;
    }
    if (QWidget *area = areaOf(dockArea)) openArea(area, true);
    if (QWidget *panelWidget = GetPanelQWidget(panel)) panelWidget->show();
}

void hideDockablePanel(int panel, int dockArea, bool docked) {
    if (QWidget *panelWidget = GetPanelQWidget(panel)) panelWidget->hide();
    if (!docked) return;
    if (QWidget *area = areaOf(dockArea)) openArea(area, false);
}
