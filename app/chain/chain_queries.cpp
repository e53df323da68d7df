#include "chain_queries.h"

#include <algorithm>

#include "KORVATEP.h"

namespace chain_view {

namespace {

using RealQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);

struct RealField {
    RealQuery query;
    double UnitRow::*field;
};

constexpr RealField kRealFields[] = {
    {KORVATEP_MeasureDCVolt, &UnitRow::voltage},
    {KORVATEP_MeasureDCCurr, &UnitRow::current},
    {KORVATEP_OutputVoltQuery, &UnitRow::voltageSet},
    {KORVATEP_OutputCurrQuery, &UnitRow::currentSet},
};

// After a reply that said nothing: the queue tells whether the unit is
// absent; the other entries go back to the caller.
void readWhyNothing(ViSession session, bool &missing, std::vector<QueueEntry> &others) {
    std::vector<QueueEntry> entries = korvatep::chain::readErrorQueue(session).entries;
    const auto isMissing = [](const QueueEntry &entry) { return entry.code == korvatep::chain::hardwareMissing; };
    missing = std::any_of(entries.begin(), entries.end(), isMissing);
    std::erase_if(entries, isMissing);
    others.insert(others.end(), entries.begin(), entries.end());
}

// The instrument answered, though with nothing usable: the unit may be absent.
bool answeredEmpty(ViStatus status) {
    return status == VI_ERROR_INV_RESPONSE || status == KORVATEP_ERROR_INTERPRETING_RESPONSE;
}

}  // namespace

std::string channelOf(int address) { return std::to_string(address); }

ViStatus sampleUnit(ViSession session, UnitRow &row, bool &missing, std::vector<QueueEntry> &others) {
    missing = false;
    const std::string channel = channelOf(row.address);
    ViStatus status = VI_SUCCESS;
    for (const RealField &real : kRealFields) {
        ViReal64 value = 0.0;
        status = real.query(session, channel.c_str(), &value);
        if (status < 0) break;
        row.*real.field = value;
    }
    if (status >= 0) {
        ViBoolean output = VI_FALSE;
        status = KORVATEP_OutStateQuery(session, channel.c_str(), &output);
        if (status >= 0) row.outputOn = output != VI_FALSE ? 1 : 0;
    }
    if (status >= 0) {
        ViUInt8 condition = 0;
        ViChar text[256] = {};
        status = KORVATEP_ProtCondQuery(session, channel.c_str(), &condition, text);
        if (status >= 0) row.condition = condition;
    }
    if (answeredEmpty(status)) readWhyNothing(session, missing, others);
    return status;
}

ViStatus probeAddress(ViSession session, int address, std::optional<FoundUnit> &unit,
                      std::vector<QueueEntry> &others) {
    korvatep::chain::ProbeResult probe = korvatep::chain::probeUnit(session, address);
    unit.reset();
    if (probe.unit) {
        unit = FoundUnit{std::move(*probe.unit)};
        ViReal64 volts = 0.0, amps = 0.0;
        if (KORVATEP_ModelQuery(session, channelOf(address).c_str(), &volts, &amps) >= 0) {
            unit->ratedVolt = volts;
            unit->ratedCurr = amps;
        }
        return probe.status;
    }
    if (probe.status < 0 && !answeredEmpty(probe.status)) return probe.status;
    bool missing = false;
    readWhyNothing(session, missing, others);
    return VI_SUCCESS;
}

ViStatus switchOutputOff(ViSession session, int address, bool &off) {
    off = false;
    const std::string channel = channelOf(address);
    const ViStatus status = KORVATEP_OutState(session, channel.c_str(), VI_FALSE);
    if (status < 0 && !answeredEmpty(status)) return status;
    ViBoolean state = VI_TRUE;
    const ViStatus readBack = KORVATEP_OutStateQuery(session, channel.c_str(), &state);
    if (readBack < 0) return readBack;
    off = state == VI_FALSE;
    return status;
}

}  // namespace chain_view
