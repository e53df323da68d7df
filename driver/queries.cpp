// Readback and measurement queries.
#include "KORVATEP.h"
#include "reply_conversion.h"
#include "transaction.h"

using namespace korvatep;

extern "C" {

ViStatus KORVATEP_MeasureDCVolt(ViSession session, const ViChar channel[], ViReal64 *voltage) {
    // Readings go through storeReading, which is also given the session. The model ratings below
    // use storeReal, which is not.
    return sendQuery(session, {"MEASURE", channel, ":VOLTAGE?"}, storeReading(session, voltage));
}
ViStatus KORVATEP_MeasureDCCurr(ViSession session, const ViChar channel[], ViReal64 *current) {
    return sendQuery(session, {"MEASURE", channel, ":CURRENT?"}, storeReading(session, current));
}
ViStatus KORVATEP_OutputVoltQuery(ViSession session, const ViChar channel[], ViReal64 *voltage) {
    return sendQuery(session, {"SOURCE", channel, ":VOLTAGE?"}, storeReading(session, voltage));
}
ViStatus KORVATEP_OutputCurrQuery(ViSession session, const ViChar channel[], ViReal64 *current) {
    return sendQuery(session, {"SOURCE", channel, ":CURRENT?"}, storeReading(session, current));
}
ViStatus KORVATEP_OutputOVPQuery(ViSession session, const ViChar channel[], ViReal64 *ovp) {
    return sendQuery(session, {"SOURCE", channel, ":VOLTAGE:PROTECTION?"}, storeReading(session, ovp));
}
ViStatus KORVATEP_OutStateQuery(ViSession session, const ViChar channel[], ViBoolean *state) {
    // Relay and output states come back through storeInteger into a ViBoolean.
    return sendQuery(session, {"OUTPUT", channel, ":STATE?"}, storeInteger(state));
}
ViStatus KORVATEP_IsoRelayQuery(ViSession session, const ViChar channel[], ViBoolean *state) {
    return sendQuery(session, {"OUTPUT", channel, ":ISOLATION?"}, storeInteger(state));
}
ViStatus KORVATEP_SenseRelayQuery(ViSession session, const ViChar channel[], ViBoolean *state) {
    return sendQuery(session, {"OUTPUT", channel, ":SENSE?"}, storeInteger(state));
}
ViStatus KORVATEP_protDelayQuery(ViSession session, const ViChar channel[], ViReal64 *delay) {
    return sendQuery(session, {"OUTPUT", channel, ":PROTECTION:DELAY?"}, storeReading(session, delay));
}
ViStatus KORVATEP_measVoltAveQuery(ViSession session, const ViChar channel[], ViInt16 *averaging) {
    return sendQuery(session, {"MEASURE", channel, ":VOLTAGE:AVERAGE?"}, storeInteger(averaging));
}
ViStatus KORVATEP_measCurrAveQuery(ViSession session, const ViChar channel[], ViInt16 *averaging) {
    return sendQuery(session, {"MEASURE", channel, ":CURRENT:AVERAGE?"}, storeInteger(averaging));
}

ViStatus KORVATEP_SoftLimitsQuery(ViSession session, const ViChar channel[], ViReal64 *voltageLimit,
                                  ViReal64 *currentLimit) {
    // Both limits are read in one transaction. Each reply goes to its own output in text order:
    // voltage first, then current.
    return transact(session, {
                                 {{"SOURCE", channel, ":VOLTAGE:LIMIT?"}, storeReading(session, voltageLimit)},
                                 {{"SOURCE", channel, ":CURRENT:LIMIT?"}, storeReading(session, currentLimit)},
                             });
}

ViStatus KORVATEP_PowerOnQuery(ViSession session, const ViChar channel[], ViReal64 *voltage, ViReal64 *current,
                               ViReal64 *ovp) {
    // This reads back the three values that ConfigPowerOn writes, without the unlock and lock
    // texts that ConfigPowerOn sends.
    return transact(session, {
                                 {{"CALIBRATE", channel, ":INITIAL:VOLTAGE?"}, storeReading(session, voltage)},
                                 {{"CALIBRATE", channel, ":INITIAL:CURRENT?"}, storeReading(session, current)},
                                 {{"CALIBRATE", channel, ":INITIAL:VOLTAGE:PROTECTION?"}, storeReading(session, ovp)},
                             });
}

ViStatus KORVATEP_ModelQuery(ViSession session, const ViChar channel[], ViReal64 *voltage, ViReal64 *current) {
    // A rating that could not be read shows as 0.0.
    const auto presetRatings = [=] {
        *voltage = 0.0;
        *current = 0.0;
        return VI_SUCCESS;
    };
    // presetRatings goes in the third slot of transact, where SendSWTrigger puts its type check.
    // Here it zeroes both outputs and always returns VI_SUCCESS.
    return transact(session,
                    {
                        {{"CALIBRATE", channel, ":MODEL:VOLTAGE?"}, storeReal(voltage)},
                        {{"CALIBRATE", channel, ":MODEL:CURRENT?"}, storeReal(current)},
                    },
                    presetRatings);
}

ViStatus KORVATEP_ModeQuery(ViSession session, const ViChar channel[], ViInt16 *mode) {
    // This is the bit VoltMode enables in the protection mask; when it is set in the condition,
    // the mode reads as 1.
    constexpr ViUInt8 constantCurrentBit = 0x02;
    // There is a single member under composite, so this query goes through the same call that the
    // mode setters use.
    return composite(session, channel, {[=] {
                         ViUInt8 condition = 0;
                         ViChar conditionText[128];
                         // Condition 0x03 has bit 0x02 set and gives mode 1, and 0x01 gives 0. A
                         // failed query gives -1 and its status is returned. The condition text
                         // buffer is only passed along.
                         const ViStatus status = KORVATEP_ProtCondQuery(session, channel, &condition, conditionText);
                         *mode = status < 0 ? -1 : (condition & constantCurrentBit) ? 1 : 0;
                         return status;
                     }});
}

}  // extern "C"
