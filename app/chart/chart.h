// The live V/I chart and the data log of the front panel: an addition to the
// main panel, with its own panel file ("Chart.uir"), its own callbacks and
// one entry from the measurement rotation. See docs/chart-and-logging.md.
#ifndef QARNEL_CHART_CHART_H
#define QARNEL_CHART_CHART_H

#include <cstddef>

#include "uiruntime.h"
#include "unit_reading.h"

// The measurement timer's one hook, after each tick, with the reading of
// the addressed unit the tick left (measured values at full precision,
// setpoints, protection condition, link state): records it each time the
// rotation has read the current (`currentTurn`: the tick was the current's
// turn), on the simulated supply every tick, and while the panel has no
// readings (link lost or silent, unit missing, measurements off) every five
// ticks, so that the chart shows the gap and the log says why.
void chartAfterMeasurementTick(const korvatep::units::UnitReading &reading, bool currentTurn);

// Records one reading: held for the chart, added to the statistics, and
// written to the log while logging. Costs no instrument traffic and no
// drawing (the chart redraws on its own timer).
void chartRecordReading(const korvatep::units::UnitReading &reading);

// The unit the chart shows: 0 (the start) the addressed unit, whose
// readings come from the measurement rotation; any other unit's come from
// the chain overview (chartRecordReading), and the rotation's are then not
// recorded, so that two units never interleave in one trace.
void chartFollowUnit(int unit);
int chartFollowedUnit();

// Forgets every reading and setting and stops logging (a fresh run).
void resetChart();

// The chart's callbacks, for the application's table.
const UICallbackBinding *chartCallbackTable();
std::size_t chartCallbackCount();

int ChartShow(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartPause(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartClear(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartWindow(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartTimeAxis(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartExportPicture(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartExportCsv(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartStatsReset(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartLog(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartDock(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartClose(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int ChartRefresh(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

#endif
