/*
 * Moves a panel's top-level widget between its own window and a vertical layout inside a canvas
 * area of the main panel, and opens or closes that area to match. dockPanel reparents the widget,
 * showDockablePanel and hideDockablePanel only show or hide it and resize the area, and
 * showDockButton relabels the switch.
 */
#include "panel_dock.h"

#include <QBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "globals.h"
#include "uiruntime.h"
#include "uiruntime_qt.h"

namespace {

// Yields null while no main panel is loaded (mainPanel not above 0), so every caller then does
// nothing.
QWidget *areaOf(int dockArea) { return mainPanel > 0 ? GetCanvasQWidget(mainPanel, dockArea) : nullptr; }

// An open area takes whatever height the main window has beyond its own
// controls' needs.
void openArea(QWidget *area, bool open) {
    // A closed area gets maximum height 0 and stretch 0, so it takes no room in its column; an
    // open one gets stretch 1 and so receives the spare height.
    area->setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
    if (auto *column = qobject_cast<QBoxLayout *>(area->parentWidget() ? area->parentWidget()->layout() : nullptr))
        column->setStretchFactor(area, open ? 1 : 0);
    if (!open) {
        // The main window shrinks back only on closing; opening lets the stretch hand out existing
        // room.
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
        // The layout is made on the first docking, with zero margins so the panel fills the area.
        if (!layout) {
            layout = new QVBoxLayout(area);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(panelWidget);
        openArea(area, true);
        panelWidget->show();
    } else {
        if (area->layout()) area->layout()->removeWidget(panelWidget);
        // Without a parent and with the Window flag the widget is a top-level window again;
        // DisplayPanel then shows it.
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

void showDockButton(int panel, int button, bool docked) {
    QWidget *panelWidget = GetPanelQWidget(panel);
    if (!panelWidget) return;
    // Matches by the "ctrlId" property; every button carrying that id is relabelled.
    for (QPushButton *found : panelWidget->findChildren<QPushButton *>()) {
        if (found->property("ctrlId").toInt() == button)
            found->setText(docked ? QStringLiteral("Own Window") : QStringLiteral("Dock in Main Window"));
    }
}
