/*
 * Drives the chart panel inside a whole front-panel run and reads back what it draws and logs.
 * Button presses and timer ticks go through the UI seam. The panel handle, the chart widget and
 * the held readings all come from the shared chart::chartState(). Call openChart first: until then
 * chartPanel has no panel to return, chartOfPanel returns null, and linesNamed returns nothing.
 * The CSV helpers read the log file back line by line and check each row's shape.
 */
#include "chart_test_support.h"

#include <QChart>
#include <QChartView>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "chart_panel.h"
#include "globals.h"
#include "qarnel_panel.h"
#include "uiruntime_test_seam.h"

namespace chart_test {

int openChart() {
    ui_seam::pressButton(mainPanel, MAIN_CHART_BUTTON);
    return chartPanel();
}

int chartPanel() { return chart::chartState().panel; }

void rotate(int rotations) {
    // Five ticks of the main panel's timer make one rotation, so rotate(3) is 15 ticks.
    for (int tick = 0; tick < rotations * 5; ++tick) ui_seam::tick(mainPanel, MAIN_TIMER);
}

void redraw() { ui_seam::tick(chartPanel(), CHART_REFRESH); }

QChart *chartOfPanel() {
    const chart::ChartState &state = chart::chartState();
    // Null when there is no widget yet or its view is not a chart view.
    auto *view = state.widget ? qobject_cast<QChartView *>(state.widget->view()) : nullptr;
    return view ? view->chart() : nullptr;
}

std::vector<QLineSeries *> linesNamed(const QString &name) {
    std::vector<QLineSeries *> lines;
    const chart::ChartState &state = chart::chartState();
    // Nothing is returned for an absent or closed widget. Otherwise only visible, non-empty lines
    // with exactly this name count, in the chart's series order.
    if (!state.widget || !state.widget->alive()) return lines;
    for (QAbstractSeries *series : chartOfPanel()->series()) {
        auto *line = qobject_cast<QLineSeries *>(series);
        if (line && line->isVisible() && line->name() == name && line->count() > 0) lines.push_back(line);
    }
    return lines;
}

QList<QPointF> pointsNamed(const QString &name) {
    QList<QPointF> points;
    for (QLineSeries *line : linesNamed(name)) points.append(line->points());
    return points;
}

std::vector<std::string> fileLines(const std::string &path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::string temporaryPath(const std::string &name) {
    // The process id keeps test processes running at the same time from sharing a file.
    return ::testing::TempDir() + "chart_" + std::to_string(::getpid()) + "_" + name;
}

void expectWellFormedRow(const std::string &row) {
    // Row shape: an ISO time stamp with milliseconds and a zone offset; a unit from 1 to 31; four
    // numbers that may each be empty; a mode of CV, CC, OFF or empty; protection words joined by
    // '|' or empty; and one of four link words.
    static const std::regex shape(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2},)"       // time
                                  R"(([1-9]|[12]\d|3[01]),)"                                             // unit
                                  R"((-?\d+(\.\d+)?([eE][-+]?\d+)?)?,(-?\d+(\.\d+)?([eE][-+]?\d+)?)?,)"  // measured
                                  R"((-?\d+(\.\d+)?([eE][-+]?\d+)?)?,(-?\d+(\.\d+)?([eE][-+]?\d+)?)?,)"  // setpoints
                                  R"((CV|CC|OFF)?,([A-Z]+(\|[A-Z]+)*)?,(ok|timeout|lost|missing)$)");
    EXPECT_TRUE(std::regex_match(row, shape)) << "not a whole row: \"" << row << "\"";
}

}  // namespace chart_test
