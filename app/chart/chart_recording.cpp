// The rotation's readings arriving: held, counted into the statistics and
// logged. Nothing here draws or talks to the instrument.
#include "chart.h"
#include "chart_state.h"
#include "globals.h"

namespace chart {
namespace {
// Never destroyed at exit: the chart's widgets go with Qt's, not after them.
ChartState *current = new ChartState;
}  // namespace

ChartState &chartState() { return *current; }

}  // namespace chart

using namespace chart;

namespace {
int followedUnit = 0;
}  // namespace

void chartFollowUnit(int unit) { followedUnit = unit; }
int chartFollowedUnit() { return followedUnit; }

void chartAfterMeasurementTick(const korvatep::units::UnitReading &reading, bool currentTurn) {
    if (followedUnit != 0 && followedUnit != reading.unit) return;  // the chain overview feeds the chart
    ChartState &state = chartState();
    ++state.ticksSinceReading;
    const bool noReadings = measureOn != 1 || reading.link != korvatep::units::LinkState::Ok;
    const bool due = interfaceSel == 0 || currentTurn || (noReadings && state.ticksSinceReading >= 5);
    if (!due) return;
    state.ticksSinceReading = 0;
    chartRecordReading(reading);
}

void chartRecordReading(const korvatep::units::UnitReading &reading) {
    ChartState &state = chartState();
    state.store.append(reading);
    if (state.sinceUnit != reading.unit) {
        state.sinceVoltage = {};
        state.sinceCurrent = {};
        state.sinceUnit = reading.unit;
    }
    state.sinceVoltage.add(pointValue(reading.voltage));
    state.sinceCurrent.add(pointValue(reading.current));
    state.latest = reading;
    state.haveLatest = true;
    if (state.log.active()) state.log.append(reading);
}

void resetChart() {
    followedUnit = 0;
    delete current;
    current = new ChartState;
}
