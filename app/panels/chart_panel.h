// Control ids of the chart and data-log panel, "Chart.uir", and of the two
// controls the chart adds to the main panel.
#ifndef QARNEL_CHART_PANEL_H
#define QARNEL_CHART_PANEL_H

constexpr int CHART_CANVAS = 1;  // the chart itself
constexpr int CHART_PAUSE = 2;   // switch: the chart stands still
constexpr int CHART_CLEAR = 3;
constexpr int CHART_WINDOW = 4;     // selector: seconds shown and held, 0 all
constexpr int CHART_TIME_AXIS = 5;  // selector: 0 seconds, 1 clock time
constexpr int CHART_EXPORT_PICTURE = 6;
constexpr int CHART_EXPORT_CSV = 7;
constexpr int CHART_LATEST_VOLT = 8;
constexpr int CHART_LATEST_CURR = 9;
constexpr int CHART_VIEW_VOLT_STATS = 10;
constexpr int CHART_VIEW_CURR_STATS = 11;
constexpr int CHART_SINCE_VOLT_STATS = 12;
constexpr int CHART_SINCE_CURR_STATS = 13;
constexpr int CHART_STATS_RESET = 14;
constexpr int CHART_LOG = 15;  // switch: logging to a file
constexpr int CHART_LOG_STATUS = 16;
constexpr int CHART_DOCK = 17;  // switch: shown inside the main panel
constexpr int CHART_CLOSE = 18;
constexpr int CHART_REFRESH = 19;  // timer: redraws while the panel is shown

// The file, and every control the program uses on it.
constexpr char CHART_PANEL_FILE[] = "Chart.uir";
constexpr int CHART_CONTROLS[] = {CHART_CANVAS,
                                  CHART_PAUSE,
                                  CHART_CLEAR,
                                  CHART_WINDOW,
                                  CHART_TIME_AXIS,
                                  CHART_EXPORT_PICTURE,
                                  CHART_EXPORT_CSV,
                                  CHART_LATEST_VOLT,
                                  CHART_LATEST_CURR,
                                  CHART_VIEW_VOLT_STATS,
                                  CHART_VIEW_CURR_STATS,
                                  CHART_SINCE_VOLT_STATS,
                                  CHART_SINCE_CURR_STATS,
                                  CHART_STATS_RESET,
                                  CHART_LOG,
                                  CHART_LOG_STATUS,
                                  CHART_DOCK,
                                  CHART_CLOSE,
                                  CHART_REFRESH};

// On the main panel, "QARNEL.uir": the button that shows the chart, and the
// area the chart docks into (no height while nothing is docked).
constexpr int MAIN_CHART_BUTTON = 60;
constexpr int MAIN_CHART_DOCK = 61;
constexpr int CHART_MAIN_CONTROLS[] = {MAIN_CHART_BUTTON, MAIN_CHART_DOCK};

#endif
