// Bringing the chart panel up to date with the state: the chart itself and
// the texts beside it. Used by the callbacks and by the recording.
#ifndef QARNEL_CHART_CHART_DISPLAY_H
#define QARNEL_CHART_CHART_DISPLAY_H

namespace chart {

// Redraws the chart when what it shows has changed (or when `force`d);
// nothing while paused unless forced. Updates the readouts in any case.
void refreshChart(bool force);
// The log indicator: file name and row count, or not logging.
void showLogState();

}  // namespace chart

#endif
