/*
 * Reads one unit's measured values, setpoints, output state and protection condition through
 * driver queries, and sorts a failed query's status into what it says about the link. A table
 * pairs each real-valued query with the UnitValues member it fills, so readUnitValues walks it in
 * table order, then asks the output state and last the condition.
 */
#include "unit_reader.h"

namespace exporter {

namespace {

// Room for a register text the driver writes beside the value.
constexpr std::size_t registerTextRoom = 256;

using RealQuery = ViStatus (*)(ViSession, const ViChar[], ViReal64 *);

struct RealReading {
    RealQuery query;
    double UnitValues::*field;
};

constexpr RealReading realReadings[] = {
    {KORVATEP_MeasureDCVolt, &UnitValues::voltage},      {KORVATEP_MeasureDCCurr, &UnitValues::current},
    {KORVATEP_OutputVoltQuery, &UnitValues::voltageSet}, {KORVATEP_OutputCurrQuery, &UnitValues::currentSet},
    {KORVATEP_OutputOVPQuery, &UnitValues::ovpSet},
};

}  // namespace

ViStatus readUnitValues(ViSession session, const char *channel, UnitValues &values, std::uint64_t &queries) {
    for (const RealReading &reading : realReadings) {
        ViReal64 value = 0.0;
        ++queries;
        // Each query is counted before it is sent, so a failing one is counted too. The first
        // negative status returns at once: members read before it are set, and the rest keep their
        // old values.
        if (const ViStatus status = reading.query(session, channel, &value); status < 0) return status;
        values.*reading.field = value;
    }
    ViBoolean output = VI_FALSE;
    ++queries;
    if (const ViStatus status = KORVATEP_OutStateQuery(session, channel, &output); status < 0) return status;
    values.outputOn = output != VI_FALSE;
    ViUInt8 condition = 0;
    char text[registerTextRoom] = {};
    ++queries;
    if (const ViStatus status = KORVATEP_ProtCondQuery(session, channel, &condition, text); status < 0) return status;
    values.condition = condition;
    return VI_SUCCESS;
}

Failure classifyFailure(ViStatus status) {
    switch (status) {
    case KORVATEP_ERROR_INTERPRETING_RESPONSE:
    case VI_ERROR_INV_RESPONSE:
        return Failure::UnitSilent;
    case VI_ERROR_TMO:
        return Failure::Timeout;
    default:
        return Failure::LinkLost;
    }
}

}  // namespace exporter
