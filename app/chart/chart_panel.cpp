// The chart panel's callbacks: showing and docking it, pause, clear, window
// length and time axis, statistics reset, saving pictures and CSV, and
// starting and stopping the data log.
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <string>

#include "chart.h"
#include "chart_display.h"
#include "chart_export.h"
#include "chart_module.h"
#include "chart_panel.h"
#include "chart_state.h"
#include "globals.h"
#include "panel_dock.h"
#include "qarnel_panel.h"
#include "uiruntime_qt.h"

namespace chart {

namespace {

constexpr int kPathCapacity = 4096;

// Writes to the chart panel's control, so it only makes sense once the panel is loaded.
void setText(int control, const std::string &text) { SetCtrlVal(chartState().panel, control, text.c_str()); }

bool chartLoaded() {
    const ChartState &state = chartState();
    // The plot's view can be deleted by Qt while the state still holds the plot, so a live view is
    // also required.
    return state.panel > 0 && state.widget && state.widget->alive();
}

// After each row logged: the row count, or, when a failing write stopped
// the log, why it stopped, also on the main panel's status line (which
// keeps the words until the next operator action replaces them).
void showLogAppend(bool written) {
    // Called by the log after each appended row, whether the chart panel is loaded or not;
    // showLogState checks that itself.
    showLogState();
    const ReadingsLog &log = chartState().log;
    if (!written && mainPanel > 0)
        ResetTextBox(mainPanel, MAIN_ERROR_TEXT, ("Data logging stopped: " + log.path() + ": " + log.error()).c_str());
}

// Loads the panel and the chart's module on first use and makes the panel
// show the present settings; false, with what went wrong in `problem`, when
// either cannot be loaded.
bool ensurePanel(std::string &problem) {
    ChartState &state = chartState();
    // A panel whose plot failed is discarded below, so a later ChartShow tries the loading again.
    if (chartLoaded()) return true;
    const int panel = LoadPanel(0, CHART_PANEL_FILE, 1);
    if (panel < 0) {
        problem = "Loading Chart Panel";
        return false;
    }
    std::unique_ptr<ChartPlot> plot = makeChartPlot(GetCanvasQWidget(panel, CHART_CANVAS), problem);
    if (!plot) {
        DiscardPanel(panel);
        return false;
    }
    state.panel = panel;
    state.widget = std::move(plot);
    // The store's retention and the plot's time axis are taken from the panel's controls, so they
    // start out matching what the panel shows.
    int window = 0;
    GetCtrlVal(panel, CHART_WINDOW, &window);
    state.store.setRetention(window);
    int axis = 0;
    GetCtrlVal(panel, CHART_TIME_AXIS, &axis);
    state.widget->setTimeAxis(axis == 1 ? TimeAxis::Clock : TimeAxis::Seconds);
    state.log.onAppend(showLogAppend);
    showLogState();
    return true;
}

void showReadouts() {
    ChartState &state = chartState();
    const bool have = state.haveLatest;
    // Until a reading has been recorded, both readouts show "----" in place of a value.
    setText(CHART_LATEST_VOLT, (have ? formatMeasured(pointValue(state.latest.voltage)) : std::string("----")) + " V");
    setText(CHART_LATEST_CURR, (have ? formatMeasured(pointValue(state.latest.current)) : std::string("----")) + " A");
    setText(CHART_SINCE_VOLT_STATS, describe(state.sinceVoltage, "V"));
    setText(CHART_SINCE_CURR_STATS, describe(state.sinceCurrent, "A"));
}

double nowSeconds() { return secondsSinceEpoch(std::chrono::system_clock::now()); }

// The span shown: up to the newest reading (or to where the chart was
// paused), back by the window length, or to the oldest reading held when
// that is more recent (so a young chart fills its width).
void spanShown(double &from, double &to) {
    const ChartState &state = chartState();
    const auto &points = state.store.points();
    // While paused the span ends where it was frozen. With nothing held it ends now and is empty.
    to = state.paused ? state.pausedAt : (points.empty() ? nowSeconds() : points.back().time);
    from = points.empty() ? to : points.front().time;
    // A retention of 0 or less shows everything held. For example, a window of 600 with readings
    // from 100 to 1000 gives the span 400 to 1000.
    if (state.store.retention() > 0.0) from = std::max(from, to - state.store.retention());
}

// Asks for a file to write; false when the operator cancels.
bool askForFile(const char *title, const char *suggestedName, const char *fileTypes, std::string &path) {
    char chosen[kPathCapacity] = {};
    // Anything but 1 from the popup, a cancel included, leaves `path` unchanged.
    if (FileSavePopup(title, suggestedName, fileTypes, chosen, kPathCapacity) != 1) return false;
    path = chosen;
    return true;
}

void reportFailure(const char *title, const std::string &path, const std::string &reason) {
    const std::string message = "Cannot write " + path + ": " + reason;
    MessagePopup(title, message.c_str());
}

}  // namespace

void refreshChart(bool force) {
    ChartState &state = chartState();
    if (!chartLoaded()) return;
    // The readouts are updated before the pause check, so they keep changing while the chart is
    // paused.
    showReadouts();
    if (state.paused && !force) return;
    double from = 0.0, to = 0.0;
    spanShown(from, to);
    const ViewSpan span = state.widget->span(from, to, state.store.origin());
    // If the store has not changed and the plot is as wide as before, nothing is redrawn, so timer
    // ticks with no new readings cost nothing.
    if (!force && state.store.revision() == state.drawnRevision && span.columns == state.drawnColumns) return;
    state.shown = decimate(state.store, span);
    state.widget->show(state.shown, state.store, span);
    // Records what is now drawn, for the check above on the next refresh.
    state.drawnRevision = state.store.revision();
    state.drawnColumns = span.columns;
    setText(CHART_VIEW_VOLT_STATS, describe(state.shown.voltage, "V"));
    setText(CHART_VIEW_CURR_STATS, describe(state.shown.current, "A"));
}

void showLogState() {
    const ChartState &state = chartState();
    const ReadingsLog &log = state.log;
    if (mainPanel > 0)
        SetCtrlAttribute(mainPanel, MAIN_CHART_BUTTON, ATTR_LABEL_COLOR, log.active() ? VAL_RED : VAL_BLACK);
    if (!chartLoaded()) return;
    // This also resets the log toggle when a start failed or the file popup was cancelled.
    SetCtrlVal(state.panel, CHART_LOG, log.active() ? 1 : 0);
    std::string text;
    if (log.active()) {
        text = "Logging to " + log.path() + ": " + std::to_string(log.rows()) + " rows";
    } else if (!log.error().empty()) {
        text = "Logging stopped after " + std::to_string(log.rows()) + " rows: " + log.path() + ": " + log.error();
    } else if (!log.path().empty()) {
        text = "Not logging (" + std::to_string(log.rows()) + " rows written to " + log.path() + ")";
    } else {
        text = "Not logging";
    }
    setText(CHART_LOG_STATUS, text);
}

}  // namespace chart

using namespace chart;

int ChartShow(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::string problem;
    // If loading fails, the reason is shown and nothing is docked or drawn.
    if (!ensurePanel(problem)) {
        MessagePopup("Error", problem.c_str());
        return -1;
    }
    showDockablePanel(chartState().panel, MAIN_CHART_DOCK, chartState().docked);
    refreshChart(true);
    return 0;
}

int ChartPause(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    ChartState &state = chartState();
    int paused = 0;
    GetCtrlVal(panel, control, &paused);
    // pausedAt is taken while state.paused is still false, because spanShown reads pausedAt once
    // paused is set. Pausing again while already paused keeps the first pausedAt.
    if (paused && !state.paused) {
        double from = 0.0;
        spanShown(from, state.pausedAt);
    }
    state.paused = paused != 0;
    // Resuming forces a redraw, since refreshes that happened while paused skipped the chart.
    if (!state.paused) refreshChart(true);
    return 0;
}

int ChartClear(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    chartState().store.clear();
    refreshChart(true);
    return 0;
}

int ChartWindow(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int seconds = 0;
    GetCtrlVal(panel, control, &seconds);
    chartState().store.setRetention(seconds);
    refreshChart(true);
    return 0;
}

int ChartTimeAxis(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int axis = 0;
    GetCtrlVal(panel, control, &axis);
    if (chartLoaded()) chartState().widget->setTimeAxis(axis == 1 ? TimeAxis::Clock : TimeAxis::Seconds);
    refreshChart(true);
    return 0;
}

int ChartExportPicture(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::string path, error;
    if (!chartLoaded() || !askForFile("Save Chart Picture", "chart.png", "PNG pictures (*.png)", path)) return 0;
    // Brings the chart up to date before the picture is taken. While paused it stays as it was
    // frozen.
    refreshChart(false);
    if (!savePicture(chartState().widget->view(), path, error)) reportFailure("Save Chart Picture", path, error);
    return 0;
}

// The readings are copied at once and written in the background of the
// event loop; the button is dimmed until the file is complete.
int ChartExportCsv(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    std::string path;
    if (!chartLoaded() || !askForFile("Save Chart Readings", "chart.csv", "CSV files (*.csv)", path)) return 0;
    // The button stays dimmed until the background writer calls back. If the view is deleted
    // first, the callback never runs and the button stays dimmed.
    SetCtrlAttribute(panel, control, ATTR_DIMMED, 1);
    // The store is copied into the writer now, so readings recorded while the file is written do
    // not go into it. The view owns the timer.
    saveReadingsCsvInTurns(chartState().widget->view(), chartState().store, path,
                           [panel, control, path](const std::string &error) {
                               SetCtrlAttribute(panel, control, ATTR_DIMMED, 0);
                               if (!error.empty()) reportFailure("Save Chart Readings", path, error);
                           });
    return 0;
}

int ChartStatsReset(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    ChartState &state = chartState();
    // Only the statistics since reset are cleared; the statistics over the shown span come from
    // the next redraw.
    state.sinceVoltage = {};
    state.sinceCurrent = {};
    refreshChart(false);
    return 0;
}

int ChartLog(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    ReadingsLog &log = chartState().log;
    int wanted = 0;
    GetCtrlVal(panel, control, &wanted);
    if (!wanted) {
        log.stop();
    } else if (!log.active()) {
        std::string path;
        // If the file popup is cancelled, no log is started, and showLogState below turns the
        // toggle back off.
        if (askForFile("Log Readings to File", "readings.csv", "CSV files (*.csv)", path) && !log.start(path))
            reportFailure("Data Logging", path, log.error());
    }
    showLogState();
    return 0;
}

int ChartDock(int panel, int control, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    int docked = 0;
    GetCtrlVal(panel, control, &docked);
    chartState().docked = docked != 0;
    // The docked flag is stored first, so a later ChartShow shows the panel the same way.
    dockPanel(chartState().panel, MAIN_CHART_DOCK, chartState().docked);
    showDockButton(chartState().panel, control, chartState().docked);
    refreshChart(true);
    return 0;
}

int ChartClose(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // The panel is only hidden. Its state, plot and log stay as they are for the next ChartShow.
    hideDockablePanel(chartState().panel, MAIN_CHART_DOCK, chartState().docked);
    return 0;
}

int ChartRefresh(int, int, int event, void *, int, int) {
    // The panel's timer refreshes without forcing, so the chart is redrawn only when something has
    // changed and not while paused.
    if (event == EVENT_TIMER_TICK) refreshChart(false);
    return 0;
}

namespace {
// The names here must match the callback names in the panel file, since the application's table
// looks them up by name.
const UICallbackBinding chartBindings[] = {
    {"ChartShow", ChartShow},
    {"ChartPause", ChartPause},
    {"ChartClear", ChartClear},
    {"ChartWindow", ChartWindow},
    {"ChartTimeAxis", ChartTimeAxis},
    {"ChartExportPicture", ChartExportPicture},
    {"ChartExportCsv", ChartExportCsv},
    {"ChartStatsReset", ChartStatsReset},
    {"ChartLog", ChartLog},
    {"ChartDock", ChartDock},
    {"ChartClose", ChartClose},
    {"ChartRefresh", ChartRefresh},
};
}  // namespace

const UICallbackBinding *chartCallbackTable() { return chartBindings; }
// std::size on the array gives its element count, 12, so the count always matches the table.
std::size_t chartCallbackCount() { return std::size(chartBindings); }
