#include "chain_rows.h"

#include <cstdio>
#include <optional>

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
    static const RowTexts headings = {"Unit",  "Model",  "Serial", "V",     "I",   "V set",
                                      "I set", "Output", "Mode",   "Trips", "Link"};
    return headings;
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
