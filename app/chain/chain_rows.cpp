/*
 * Turns a unit row into the overview's cell texts and a log reading, with no I/O. Values print
 * with three decimals, and absent ones as "----". rowTexts goes through readingOf, so a row whose
 * link is not Ok shows only its link text and "----" values.
 */
#include "chain_rows.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "chain_scan.h"
#include "readings_csv.h"
#include "register_words.h"

namespace chain_view {

namespace {

constexpr const char *kNotAvailable = "----";

// For example, 125.0 gives "125.000". The 32-byte buffer bounds the text and snprintf truncates
// anything longer.
std::string valueText(const std::optional<double> &value) {
    if (!value) return kNotAvailable;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

const char *linkText(korvatep::units::LinkState link) {
    switch (link) {
    case korvatep::units::LinkState::Ok:
        return "Connected";
    case korvatep::units::LinkState::Timeout:
        return "Not answering";
    case korvatep::units::LinkState::Lost:
        return "Connection lost";
    case korvatep::units::LinkState::Missing:
        return "Missing";
    }
    // Reached only for a value outside the four enumerators, which shows as an empty cell.
    return "";
}

}  // namespace

const RowTexts &columnHeadings() {
    static const RowTexts headings = {"Unit",      "Model",  "Serial", "V (V)", "I (A)", "V set (V)",
                                      "I set (A)", "Output", "Mode",   "Trips", "Link"};
    return headings;
}

bool isValueColumn(int column) {
    return column == kColumnUnit || column == kColumnVolt || column == kColumnCurr || column == kColumnVoltSet ||
           column == kColumnCurrSet;
}

RowTexts widestValueTexts(const std::vector<UnitRow> &rows) {
    // Both maxima start at 0.0, so unknown ratings count as zero: with no ratings at all the value
    // columns size for "0.000". With ratings of 8 V and 33 V both voltage columns size for
    // "33.000".
    double volts = 0.0, amps = 0.0;
    for (const UnitRow &row : rows) {
        volts = std::max(volts, row.ratedVolt.value_or(0.0));
        amps = std::max(amps, row.ratedCurr.value_or(0.0));
    }
    RowTexts texts;
    texts[kColumnUnit] = std::to_string(korvatep::units::lastAddress);
    texts[kColumnVolt] = texts[kColumnVoltSet] = valueText(volts);
    texts[kColumnCurr] = texts[kColumnCurrSet] = valueText(amps);
    return texts;
}

RowTexts rowTexts(const UnitRow &row) {
    // Stamped with the reading's own time, so only the value-forgetting in readingOf matters here.
    const korvatep::units::UnitReading reading = readingOf(row, row.reading.time);
    RowTexts cells;
    cells[kColumnUnit] = std::to_string(reading.unit);
    cells[kColumnModel] = row.model.empty() ? kNotAvailable : row.model;
    cells[kColumnSerial] = row.serial.empty() ? kNotAvailable : row.serial;
    cells[kColumnLink] = linkText(reading.link);
    cells[kColumnVolt] = valueText(reading.voltage);
    cells[kColumnCurr] = valueText(reading.current);
    cells[kColumnVoltSet] = valueText(reading.voltageSet);
    cells[kColumnCurrSet] = valueText(reading.currentSet);
    // An unknown output state shows "----", not "Off".
    cells[kColumnOutput] = !reading.outputOn ? kNotAvailable : (*reading.outputOn ? "On" : "Off");
    const std::string mode = readings::regulationModeOf(reading);
    cells[kColumnMode] = mode.empty() ? kNotAvailable : mode;
    // Trips are listed only when the protection condition is known.
    cells[kColumnTrips] =
        reading.condition ? readings::joinWords(readings::protectionTripsOf(reading), ", ") : kNotAvailable;
    return cells;
}

korvatep::units::UnitReading readingOf(const UnitRow &row, std::chrono::system_clock::time_point time) {
    korvatep::units::UnitReading reading = row.reading;
    reading.time = time;
    // Any link other than Ok (timeout, lost, missing) drops the values, so stale numbers from an
    // earlier refresh are never logged or shown.
    if (reading.link != korvatep::units::LinkState::Ok) reading.forgetValues();
    return reading;
}

}  // namespace chain_view
