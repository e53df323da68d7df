#include "chain_rows.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "chain_scan.h"
#include "register_words.h"

namespace chain_view {

namespace {

constexpr const char *kNotAvailable = "----";

bool known(double value) { return !std::isnan(value); }

std::string valueText(double value) {
    if (!known(value)) return kNotAvailable;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

std::optional<double> optionalOf(double value) { return known(value) ? std::optional<double>(value) : std::nullopt; }

const char *linkText(RowLink link) {
    switch (link) {
    case RowLink::Ok:
        return "Connected";
    case RowLink::NotAnswering:
        return "Not answering";
    case RowLink::Lost:
        return "Connection lost";
    case RowLink::Missing:
        return "Missing";
    }
    return "";
}

readings::LinkState csvLinkOf(RowLink link) {
    switch (link) {
    case RowLink::NotAnswering:
        return readings::LinkState::Timeout;
    case RowLink::Lost:
        return readings::LinkState::Lost;
    case RowLink::Missing:
        return readings::LinkState::Missing;
    case RowLink::Ok:
        break;
    }
    return readings::LinkState::Ok;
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
    double volts = 0.0, amps = 0.0;
    for (const UnitRow &row : rows) {
        if (known(row.ratedVolt)) volts = std::max(volts, row.ratedVolt);
        if (known(row.ratedCurr)) amps = std::max(amps, row.ratedCurr);
    }
    RowTexts texts;
    texts[kColumnUnit] = std::to_string(korvatep::chain::lastAddress);
    texts[kColumnVolt] = texts[kColumnVoltSet] = valueText(volts);
    texts[kColumnCurr] = texts[kColumnCurrSet] = valueText(amps);
    return texts;
}

RowTexts rowTexts(const UnitRow &row) {
    RowTexts cells;
    cells[kColumnUnit] = std::to_string(row.address);
    cells[kColumnModel] = row.model.empty() ? kNotAvailable : row.model;
    cells[kColumnSerial] = row.serial.empty() ? kNotAvailable : row.serial;
    cells[kColumnLink] = linkText(row.link);
    const bool live = row.link == RowLink::Ok;
    cells[kColumnVolt] = valueText(live ? row.voltage : kUnknown);
    cells[kColumnCurr] = valueText(live ? row.current : kUnknown);
    cells[kColumnVoltSet] = valueText(live ? row.voltageSet : kUnknown);
    cells[kColumnCurrSet] = valueText(live ? row.currentSet : kUnknown);
    cells[kColumnOutput] = !live || row.outputOn < 0 ? kNotAvailable : (row.outputOn ? "On" : "Off");
    cells[kColumnMode] = kNotAvailable;
    cells[kColumnTrips] = kNotAvailable;
    if (live && row.condition >= 0) {
        const auto condition = static_cast<unsigned>(row.condition);
        if (row.outputOn >= 0) {
            const std::string mode = readings::regulationMode(condition, row.outputOn != 0);
            if (!mode.empty()) cells[kColumnMode] = mode;
        }
        cells[kColumnTrips] = readings::joinWords(readings::protectionTrips(condition), ", ");
    }
    return cells;
}

void forgetValues(UnitRow &row) {
    row.voltage = row.current = row.voltageSet = row.currentSet = kUnknown;
    row.outputOn = -1;
    row.condition = -1;
}

readings::ReadingRow readingRowOf(const UnitRow &row, std::chrono::system_clock::time_point time) {
    readings::ReadingRow reading;
    reading.time = time;
    reading.unit = row.address;
    reading.link = csvLinkOf(row.link);
    if (row.link != RowLink::Ok) return reading;
    reading.voltage = optionalOf(row.voltage);
    reading.current = optionalOf(row.current);
    reading.voltageSet = optionalOf(row.voltageSet);
    reading.currentSet = optionalOf(row.currentSet);
    if (row.condition >= 0 && row.outputOn >= 0) {
        const auto condition = static_cast<unsigned>(row.condition);
        reading.mode = readings::regulationMode(condition, row.outputOn != 0);
        reading.protection = readings::protectionTrips(condition);
    }
    return reading;
}

}  // namespace chain_view
