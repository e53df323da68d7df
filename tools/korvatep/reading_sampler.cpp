#include "reading_sampler.h"

#include <algorithm>
#include <optional>

#include "chain_scan.h"
#include "register_words.h"

namespace tool {

namespace {

constexpr std::size_t replyRoom = 256;

using RealQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);

struct RealRow {
    RealQuery query;
    std::optional<double> readings::ReadingRow::*field;
};

constexpr RealRow realRows[] = {
    {KORVATEP_MeasureDCVolt, &readings::ReadingRow::voltage},
    {KORVATEP_MeasureDCCurr, &readings::ReadingRow::current},
    {KORVATEP_OutputVoltQuery, &readings::ReadingRow::voltageSet},
    {KORVATEP_OutputCurrQuery, &readings::ReadingRow::currentSet},
};

// A status of its own for a row given up between two queries.
constexpr ViStatus abandonedRow = 1;

// Runs the row's queries in order; the first failure's status,
// `abandonedRow`, or 0.
ViStatus readValues(const SupplySession &supply, readings::ReadingRow &row, const GoOn &goOn) {
    const ViSession vi = supply.handle();
    const std::string unit = std::to_string(row.unit);
    const char *channel = unit.c_str();
    const auto stopHere = [&] { return goOn && !goOn(); };
    for (const RealRow &real : realRows) {
        if (stopHere()) return abandonedRow;
        ViReal64 value = 0.0;
        const ViStatus status = real.query(vi, channel, &value);
        if (status < 0) return status;
        row.*real.field = value;
    }
    if (stopHere()) return abandonedRow;
    ViBoolean output = VI_FALSE;
    ViStatus status = KORVATEP_OutStateQuery(vi, channel, &output);
    if (status < 0) return status;
    if (stopHere()) return abandonedRow;
    ViUInt8 condition = 0;
    char driverText[replyRoom] = {};
    status = KORVATEP_ProtCondQuery(vi, channel, &condition, driverText);
    if (status < 0) return status;
    row.mode = readings::regulationMode(condition, output != VI_FALSE);
    row.protection = readings::protectionTrips(condition);
    return VI_SUCCESS;
}

// The error queue after the row; a failure's status, or 0.
ViStatus readErrors(const SupplySession &supply, std::vector<UnitError> &entries) {
    try {
        entries = supply.readErrorQueue();
        return VI_SUCCESS;
    } catch (const DriverFailure &failure) {
        return failure.status;
    }
}

}  // namespace

readings::LinkState linkStateOf(ViStatus failure) {
    return failure == VI_ERROR_TMO ? readings::LinkState::Timeout : readings::LinkState::Lost;
}

Sample sampleReadings(const SupplySession &supply, int unit, std::chrono::system_clock::time_point time,
                      const GoOn &goOn) {
    Sample sample;
    sample.row.time = time;
    sample.row.unit = unit;
    ViStatus status = readValues(supply, sample.row, goOn);
    if (status == abandonedRow) {
        sample.abandoned = true;
        return sample;
    }
    std::vector<UnitError> entries;
    if (status >= 0) status = readErrors(supply, entries);
    if (status < 0) {
        sample.row.link = linkStateOf(status);
        return sample;
    }
    const auto missing = [](const UnitError &e) { return e.code == korvatep::chain::hardwareMissing; };
    if (std::any_of(entries.begin(), entries.end(), missing)) {
        readings::ReadingRow absent;
        absent.time = time;
        absent.unit = unit;
        absent.link = readings::LinkState::Missing;
        sample.row = absent;
    }
    std::erase_if(entries, missing);
    sample.otherErrors = std::move(entries);
    return sample;
}

}  // namespace tool
