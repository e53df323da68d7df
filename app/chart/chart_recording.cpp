// The rotation's readings arriving: held, counted into the statistics and
// logged. Nothing here draws or talks to the instrument.
#include <chrono>
#include <cstdlib>

#include "chart.h"
#include "chart_state.h"
#include "globals.h"
#include "link_state.h"

namespace chart {
namespace {
// Never destroyed at exit: the chart's widgets go with Qt's, not after them.
ChartState *current = new ChartState;
}  // namespace

ChartState &chartState() { return *current; }

namespace {

readings::LinkState linkOfPanel() {
    if (unitMissing) return readings::LinkState::Missing;
    switch (linkState) {
    case ::LinkState::NotAnswering:
        return readings::LinkState::Timeout;
    case ::LinkState::Lost:
        return readings::LinkState::Lost;
    case ::LinkState::NoInstrument:
    case ::LinkState::Connected:
        break;
    }
    return readings::LinkState::Ok;
}

int addressedUnit() {
    const int unit = std::atoi(channelStr);
    return unit >= 1 && unit <= 31 ? unit : 1;
}

// What the panel knows now. Without a working link nothing but the link
// state is known: the values stay empty, never the last ones or zeros.
SupplyReading readingOfPanel() {
    SupplyReading reading;
    reading.time = secondsSinceEpoch(std::chrono::system_clock::now());
    reading.unit = addressedUnit();
    reading.link = linkOfPanel();
    if (reading.link != readings::LinkState::Ok) return reading;
    if (measureOn == 1) {
        if (measuredVolt.available) reading.voltage = measuredVolt.value;
        if (measuredCurr.available) reading.current = measuredCurr.value;
    }
    reading.voltageSet = voltSetting;
    reading.currentSet = currSetting;
    if (protectionConditionKnown) reading.condition = protectionCondition;
    reading.outputOn = outputState != 0;
    return reading;
}

}  // namespace
}  // namespace chart

using namespace chart;

namespace {
int followedUnit = 0;
}  // namespace

void chartFollowUnit(int unit) { followedUnit = unit; }
int chartFollowedUnit() { return followedUnit; }

void chartAfterMeasurementTick(bool currentTurn) {
    if (followedUnit != 0 && followedUnit != addressedUnit()) return;  // the chain overview feeds the chart
    ChartState &state = chartState();
    ++state.ticksSinceReading;
    const bool noReadings = measureOn != 1 || linkOfPanel() != readings::LinkState::Ok;
    const bool due = interfaceSel == 0 || currentTurn || (noReadings && state.ticksSinceReading >= 5);
    if (!due) return;
    state.ticksSinceReading = 0;
    chartRecordReading(readingOfPanel());
}

void chartRecordReading(const SupplyReading &reading) {
    ChartState &state = chartState();
    state.store.append(reading);
    if (state.sinceUnit != reading.unit) {
        state.sinceVoltage = {};
        state.sinceCurrent = {};
        state.sinceUnit = reading.unit;
    }
    state.sinceVoltage.add(reading.voltage);
    state.sinceCurrent.add(reading.current);
    state.latest = reading;
    state.haveLatest = true;
    if (state.log.active()) state.log.append(reading);
}

void resetChart() {
    followedUnit = 0;
    delete current;
    current = new ChartState;
}
