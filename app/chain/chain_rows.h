// One row of the chain overview per unit: what the panel knows of it, and
// the texts its cells show. No I/O: the poller fills the rows, the panel
// shows them and the chain log writes them in the shared readings format.
#ifndef QARNEL_CHAIN_CHAIN_ROWS_H
#define QARNEL_CHAIN_CHAIN_ROWS_H

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "readings_csv.h"

namespace chain_view {

inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// How a unit's row stands with the link.
enum class RowLink {
    Ok,            // the unit answered its last refresh
    NotAnswering,  // the link does not answer
    Lost,          // the link is lost
    Missing,       // the unit reported itself absent
};

struct UnitRow {
    int address = 0;
    std::string model, serial;                            // from the identity, "" when not known
    double voltage = kUnknown, current = kUnknown;        // measured
    double voltageSet = kUnknown, currentSet = kUnknown;  // setpoints
    int outputOn = -1;                                    // 0 or 1, -1 not known
    int condition = -1;                                   // protection condition register, -1 not read
    double ratedVolt = kUnknown, ratedCurr = kUnknown;    // the unit's ratings: its largest values
    RowLink link = RowLink::Ok;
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

// Forgets the readings (not the identity): the link went or the unit left.
void forgetValues(UnitRow &row);

// The row in the shared readings CSV format, stamped `time`.
readings::ReadingRow readingRowOf(const UnitRow &row, std::chrono::system_clock::time_point time);

}  // namespace chain_view

#endif
