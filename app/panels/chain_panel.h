// Control ids of the chain overview panel, "Chain.uir", and of the two
// controls it adds to the main panel.
#ifndef QARNEL_CHAIN_PANEL_H
#define QARNEL_CHAIN_PANEL_H

constexpr int CHAIN_TABLE = 1;   // canvas: one row per unit
constexpr int CHAIN_RESCAN = 2;  // finds the units afresh
constexpr int CHAIN_ALL_OFF = 3;
constexpr int CHAIN_LOG = 4;  // switch: every unit's row each round to a file
constexpr int CHAIN_LOG_STATUS = 5;
constexpr int CHAIN_DOCK = 6;  // switch: shown inside the main panel
constexpr int CHAIN_CLOSE = 7;
constexpr int CHAIN_TIMER = 8;        // timer: one exchange per tick while the panel is shown
constexpr int CHAIN_STATUS = 9;       // what the overview is doing, what failed
constexpr int CHAIN_CHART_UNIT = 10;  // integer: the unit the chart shows, 0 the addressed one

constexpr char CHAIN_PANEL_FILE[] = "Chain.uir";
constexpr int CHAIN_CONTROLS[] = {CHAIN_TABLE, CHAIN_RESCAN, CHAIN_ALL_OFF, CHAIN_LOG,    CHAIN_LOG_STATUS,
                                  CHAIN_DOCK,  CHAIN_CLOSE,  CHAIN_TIMER,   CHAIN_STATUS, CHAIN_CHART_UNIT};

// On the main panel, "QARNEL.uir": the button that shows the overview, and
// the area it docks into (no height while nothing is docked).
constexpr int MAIN_CHAIN_BUTTON = 62;
constexpr int MAIN_CHAIN_DOCK = 63;
constexpr int CHAIN_MAIN_CONTROLS[] = {MAIN_CHAIN_BUTTON, MAIN_CHAIN_DOCK};

#endif
