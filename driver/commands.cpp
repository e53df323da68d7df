// Setpoint, output and configuration commands: each one or more set texts,
// or other commands in turn under one outer lock.
#include <cstdio>
#include <optional>

#include "KORVATEP.h"
#include "calibration_code.h"
#include "transaction.h"

using namespace korvatep;

namespace {

// Foldback mode, protection enable mask and, when asked for, the service
// request enable mask that select one operating mode.
ViStatus selectMode(ViSession session, const ViChar channel[], ViInt16 foldback, ViUInt8 protectionMask,
                    std::optional<ViUInt8> serviceRequestMask) {
    // Foldback goes first and the protection mask second. A service request mask is added third
    // only when one is given; with none, no *SRE text is sent. The lambdas copy the channel
    // pointer, not its characters.
    std::vector<Member> members = {
        [=] { return KORVATEP_ConfigFoldback(session, channel, foldback); },
        [=] { return KORVATEP_ConfigProtEventEnable(session, channel, protectionMask); },
    };
    if (serviceRequestMask) {
        members.push_back([=] { return KORVATEP_ConfigSerReqEnable(session, channel, *serviceRequestMask); });
    }
    return composite(session, channel, members);
}

std::optional<ViUInt8> whenEnabled(ViBoolean srqEnable, ViUInt8 mask) {
    // A false flag yields no mask, so VoltMode and CurrMode then leave *SRE out.
    return srqEnable ? std::optional<ViUInt8>(mask) : std::nullopt;
}

// These are bits of the protection enable mask, except requestServiceBit, which goes into the
// service request mask. It shares the value 0x40 with foldbackModeBit but is written to a
// different register.
constexpr ViUInt8 constantVoltageBit = 0x01;
constexpr ViUInt8 constantCurrentBit = 0x02;
constexpr ViUInt8 foldbackModeBit = 0x40;
constexpr ViUInt8 requestServiceBit = 0x40;

}  // namespace

extern "C" {

ViStatus KORVATEP_GenerateDCVolt(ViSession session, const ViChar channel[], ViReal64 voltage) {
    // Arguments count from the session as 1 and the channel as 2, so a refused voltage returns
    // VI_ERROR_PARAMETER3. With channel "1" and 5 V, the default "%f" gives "SOURCE1:VOLTAGE
    // 5.000000".
    return sendCommand(session, {"SOURCE", channel, ":VOLTAGE ", {real(3, voltage)}});
}
ViStatus KORVATEP_GenerateDCCurr(ViSession session, const ViChar channel[], ViReal64 current) {
    return sendCommand(session, {"SOURCE", channel, ":CURRENT ", {real(3, current)}});
}
ViStatus KORVATEP_GenerateDCVRamp(ViSession session, const ViChar channel[], ViReal64 voltage, ViReal64 time) {
    // The "%f " format puts the space between the two numbers, so 5 V over 2 s gives
    // ":VOLTAGE:RAMP 5.000000 2.000000", with the time as argument 4.
    return sendCommand(session, {"SOURCE", channel, ":VOLTAGE:RAMP ", {real(3, voltage, "%f "), real(4, time)}});
}
ViStatus KORVATEP_GenerateDCCRamp(ViSession session, const ViChar channel[], ViReal64 current, ViReal64 time) {
    return sendCommand(session, {"SOURCE", channel, ":CURRENT:RAMP ", {real(3, current, "%f "), real(4, time)}});
}
ViStatus KORVATEP_OutState(ViSession session, const ViChar channel[], ViBoolean state) {
    // The flag goes out as its number through integer(), e.g. ":STATE 1".
    return sendCommand(session, {"OUTPUT", channel, ":STATE ", {integer(3, state)}});
}
ViStatus KORVATEP_IsolationRelay(ViSession session, const ViChar channel[], ViBoolean state) {
    return sendCommand(session, {"OUTPUT", channel, ":ISOLATION ", {integer(3, state)}});
}
ViStatus KORVATEP_SenseRelay(ViSession session, const ViChar channel[], ViBoolean state) {
    return sendCommand(session, {"OUTPUT", channel, ":SENSE ", {integer(3, state)}});
}
ViStatus KORVATEP_ConfigDCVolt(ViSession session, const ViChar channel[], ViReal64 voltage) {
    // The TRIGGERED forms differ from the Generate ones above only in the header; values and
    // argument positions are the same.
    return sendCommand(session, {"SOURCE", channel, ":VOLTAGE:TRIGGERED ", {real(3, voltage)}});
}
ViStatus KORVATEP_ConfigDCCurr(ViSession session, const ViChar channel[], ViReal64 current) {
    return sendCommand(session, {"SOURCE", channel, ":CURRENT:TRIGGERED ", {real(3, current)}});
}
ViStatus KORVATEP_ConfigDCVRamp(ViSession session, const ViChar channel[], ViReal64 voltage, ViReal64 time) {
    return sendCommand(session,
                       {"SOURCE", channel, ":VOLTAGE:RAMP:TRIGGERED ", {real(3, voltage, "%f "), real(4, time)}});
}
ViStatus KORVATEP_ConfigDCCRamp(ViSession session, const ViChar channel[], ViReal64 current, ViReal64 time) {
    return sendCommand(session,
                       {"SOURCE", channel, ":CURRENT:RAMP:TRIGGERED ", {real(3, current, "%f "), real(4, time)}});
}
ViStatus KORVATEP_ConfigOVP(ViSession session, const ViChar channel[], ViReal64 voltage) {
    return sendCommand(session, {"SOURCE", channel, ":VOLTAGE:PROTECTION ", {real(3, voltage)}});
}
ViStatus KORVATEP_ConfigFoldback(ViSession session, const ViChar channel[], ViInt16 mode) {
    return sendCommand(session, {"OUTPUT", channel, ":PROTECTION:FOLD ", {integer(3, mode)}});
}
ViStatus KORVATEP_ConfigProtDelay(ViSession session, const ViChar channel[], ViReal64 delay) {
    return sendCommand(session, {"OUTPUT", channel, ":PROTECTION:DELAY ", {real(3, delay)}});
}
ViStatus KORVATEP_ConfigVoltAve(ViSession session, const ViChar channel[], ViInt16 averaging) {
    return sendCommand(session, {"MEASURE", channel, ":VOLTAGE:AVERAGE ", {integer(3, averaging)}});
}
ViStatus KORVATEP_ConfigCurrAve(ViSession session, const ViChar channel[], ViInt16 averaging) {
    return sendCommand(session, {"MEASURE", channel, ":CURRENT:AVERAGE ", {integer(3, averaging)}});
}
ViStatus KORVATEP_ConfigProtEventEnable(ViSession session, const ViChar channel[], ViUInt8 mask) {
    return sendCommand(session, {"STATUS", channel, ":PROTECTION:ENABLE ", {integer(3, mask)}});
}
ViStatus KORVATEP_ConfigStandEventEnable(ViSession session, const ViChar channel[], ViUInt8 mask) {
    // The header is empty and " %d" supplies the space. Channel "1" with mask 32 gives "*ESE1 32",
    // and an empty channel gives "*ESE 32".
    return sendCommand(session, {"*ESE", channel, "", {integer(3, mask, " %d")}});
}
ViStatus KORVATEP_ConfigSerReqEnable(ViSession session, const ViChar channel[], ViUInt8 mask) {
    return sendCommand(session, {"*SRE", channel, "", {integer(3, mask, " %d")}});
}
ViStatus KORVATEP_AbortTrigger(ViSession session, const ViChar channel[]) {
    // There are no values, so the default empty list leaves the text as root, channel and header.
    return sendCommand(session, {"TRIGGER", channel, ":ABORT"});
}

ViStatus KORVATEP_ConfigSoftLimits(ViSession session, const ViChar channel[], ViReal64 voltageLimit,
                                   ViReal64 currentLimit) {
    // Both limits go in one transaction. The current limit is argument 4, so its refusal reports
    // VI_ERROR_PARAMETER4 even though it is the second text.
    return transact(session, {
                                 {{"SOURCE", channel, ":VOLTAGE:LIMIT ", {real(3, voltageLimit)}}},
                                 {{"SOURCE", channel, ":CURRENT:LIMIT ", {real(4, currentLimit)}}},
                             });
}

ViStatus KORVATEP_ConfigPowerOn(ViSession session, const ViChar channel[], ViReal64 voltage, ViReal64 current,
                                ViReal64 ovp) {
    const std::optional<CalibrationCode> code = calibrationCode();
    // Without a valid code, nothing is sent and VI_ERROR_INV_SETUP is returned.
    if (!code) return VI_ERROR_INV_SETUP;
    char unlock[24];
    // The fixed text, four digits and the closing quote make 14 characters, so the 24-byte buffer
    // is never cut short. This text becomes a header and skips the value checks; calibrationCode
    // already admitted only digits.
    std::snprintf(unlock, sizeof unlock, ":UNLOCK \"%s\"", code->data());
    // The calibration store is locked again once the unlock text has gone
    // out, even when storing failed.
    return transact(session, {
                                 {{"CALIBRATE", channel, ":INITIAL:VOLTAGE ", {real(3, voltage)}}},
                                 {{"CALIBRATE", channel, ":INITIAL:CURRENT ", {real(4, current)}}},
                                 {{"CALIBRATE", channel, ":INITIAL:VOLTAGE:PROTECTION ", {real(5, ovp)}}},
                                 {{"CALIBRATE", channel, unlock}, {}, Exchange::Access::Opens},
                                 {{"CALIBRATE", channel, ":STORE"}},
                                 {{"CALIBRATE", channel, ":LOCK"}, {}, Exchange::Access::Closes},
                             });
}

ViStatus KORVATEP_VoltMode(ViSession session, const ViChar channel[], ViBoolean srqEnable) {
    // This is foldback mode 2 with protection mask 0x02 | 0x40 = 0x42. CurrMode uses mode 1 and
    // 0x41, and both send *SRE with 0x40 only when srqEnable is set.
    return selectMode(session, channel, 2, constantCurrentBit | foldbackModeBit,
                      whenEnabled(srqEnable, requestServiceBit));
}
ViStatus KORVATEP_CurrMode(ViSession session, const ViChar channel[], ViBoolean srqEnable) {
    return selectMode(session, channel, 1, constantVoltageBit | foldbackModeBit,
                      whenEnabled(srqEnable, requestServiceBit));
}
ViStatus KORVATEP_NormalMode(ViSession session, const ViChar channel[]) {
    // ViUInt8{0} is a present mask, so unlike the other two modes a zero *SRE mask is always sent.
    // It follows foldback 0 and a zero protection mask.
    return selectMode(session, channel, 0, 0, ViUInt8{0});
}

ViStatus KORVATEP_SendSWTrigger(ViSession session, const ViChar channel[], ViInt16 type) {
    const bool known = type >= KORVATEP_TRIGGER_VOLTAGE && type <= KORVATEP_TRIGGER_RAMP;
    // RAMP carries no number. Every other type, known or not, is built as ":TYPE n" with the type
    // as argument 3.
    const CommandText trigger = type == KORVATEP_TRIGGER_RAMP
                                    ? CommandText("TRIGGER", channel, ":RAMP")
                                    : CommandText("TRIGGER", channel, ":TYPE ", {integer(3, type)});
    // The range check is handed to transact as a function that gives VI_ERROR_INV_PARAMETER for an
    // unknown type and VI_SUCCESS otherwise.
    return transact(session, {{trigger}}, [known] { return known ? VI_SUCCESS : VI_ERROR_INV_PARAMETER; });
}

}  // extern "C"
