// A panel that shows either in its own window or docked into a canvas area
// of the main panel (the chart, the chain overview). The dock area takes no
// room while nothing is docked in it.
#ifndef QARNEL_PANEL_DOCK_H
#define QARNEL_PANEL_DOCK_H

// Moves `panel` into the main panel's canvas `dockArea` (docked) or back
// into its own window.
void dockPanel(int panel, int dockArea, bool docked);

// Shows `panel` where it is: docked, or in its own window.
void showDockablePanel(int panel, int dockArea, bool docked);

// Hides `panel`; a docked one gives its room back.
void hideDockablePanel(int panel, int dockArea, bool docked);

// The panel's dock switch `button` says what pressing it does: "Dock in
// Main Window" while the panel has its own window, "Own Window" while docked.
void showDockButton(int panel, int button, bool docked);

#endif
