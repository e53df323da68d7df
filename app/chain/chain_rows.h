// One row of the chain overview per unit: what the panel knows of it, and
// the texts its cells show. No I/O: the poller fills the rows, the panel
// shows them and the chain log writes them in the shared readings format.
#ifndef QARNEL_CHAIN_CHAIN_ROWS_H
#define QARNEL_CHAIN_CHAIN_ROWS_H

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "unit_reading.h"

namespace chain_view {

struct UnitRow {
    std::string model, serial;                   // from the identity, "" when not known
    std::optional<double> ratedVolt, ratedCurr;  // the unit's ratings: its largest values
    // The last refresh: its unit is the row's address, its link how the
    // row stands with the link (Ok: the unit answered its last refresh).
    korvatep::units::UnitReading reading;
    bool addressed = false;  // the unit the main panel acts on
};

enum Column {
    kColumnUnit,
    kColumnModel,
    kColumnSerial,
    kColumnVolt,
    kColumnCurr,
    kColumnVoltSet,
    kColumnCurrSet,
    kColumnOutput,
    kColumnMode,
    kColumnTrips,
    kColumnLink,
    kColumnCount
};

using RowTexts = std::array<std::string, kColumnCount>;

// The column headings; a value's heading names its unit ("V set (V)").
const RowTexts &columnHeadings();

// The values are right-aligned, the texts left-aligned.
bool isValueColumn(int column);

// For each value column, the widest text it can hold for these rows: the
// largest rating of the units at the unit's resolution ("125.000"; the
// highest address for the unit column); empty for the other columns.
RowTexts widestValueTexts(const std::vector<UnitRow> &rows);

// The cells of a row. A value the panel does not have shows "----"; without
// a working link or from a missing unit no value is shown at all.
RowTexts rowTexts(const UnitRow &row);

// The row's reading stamped `time`, without values unless the unit
// answered (for the chain log and the chart).
korvatep::units::UnitReading readingOf(const UnitRow &row, std::chrono::system_clock::time_point time);

}  // namespace chain_view

#endif
