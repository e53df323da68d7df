// Acting on the chart panel inside a run of the whole front panel, and
// reading what it draws.
#ifndef QARNEL_TEST_CHART_TEST_SUPPORT_H
#define QARNEL_TEST_CHART_TEST_SUPPORT_H

#include <QChart>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QString>

#include <string>
#include <vector>

#include "chart_state.h"

namespace chart_test {

// Presses the main panel's chart button; the chart panel's handle.
int openChart();
int chartPanel();
// One whole measurement rotation (five ticks of the main panel's timer).
void rotate(int rotations = 1);
// One tick of the chart's redraw timer.
void redraw();
// The visible series of that name ("Unit 1 V"), one per unbroken line.
std::vector<QLineSeries *> linesNamed(const QString &name);

// The Qt chart the chart panel shows (from the chart's module); null before
// the chart was first shown.
QChart *chartOfPanel();
// Every point of those lines, in order.
QList<QPointF> pointsNamed(const QString &name);
// The lines of the shared CSV file, without their '\n'.
std::vector<std::string> fileLines(const std::string &path);
// A file name in the test's temporary directory.
std::string temporaryPath(const std::string &name);
// Checks one row of the readings CSV: 9 fields, a whole time stamp, numbers
// where numbers belong, known words elsewhere.
void expectWellFormedRow(const std::string &row);

}  // namespace chart_test

#endif
