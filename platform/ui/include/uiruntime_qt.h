// For the parts of the program that draw with Qt themselves (the chart):
// the widgets behind a panel and behind its canvas controls, to put their
// own widgets into. Everything else goes through uiruntime.h.
#ifndef QARNEL_UIRUNTIME_QT_H
#define QARNEL_UIRUNTIME_QT_H

class QWidget;

// The panel's own widget (its window while it is not placed in another
// panel), or nullptr for an unknown handle.
QWidget *GetPanelQWidget(int panel);

// The widget of a canvas control (ctrlKind "canvas"), or nullptr when the
// panel has no such control or it is not a canvas.
QWidget *GetCanvasQWidget(int panel, int control);

#endif
