// The rotation's readings arriving: held, counted into the statistics and
// logged. Nothing here draws or talks to the instrument.
#include <string>

#include "chart.h"
#include "chart_panel.h"
#include "chart_state.h"
#include "chart_display.h"

namespace chart {
namespace {
// Never destroyed at exit: the chart's widgets go with Qt's, not after them.
ChartState *current = new ChartState;
}  // namespace

ChartState &chartState() { return *current; }

}  // namespace chart

using namespace chart;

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
    if (state.log.active()) {
        state.log.append(reading);
        showLogState();
    }
}

void resetChart() {
    delete current;
    current = new ChartState;
}
