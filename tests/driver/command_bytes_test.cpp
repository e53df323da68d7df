// Every driver operation, on every kind of interface: the exact texts on the
// wire, in order, under one balanced lock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scripted_session.h"

namespace {

using visa_seam::Op;

// One driver call and the texts it must write, in order and without terminator. replies counts the
// queries among them, each needing a scripted reply.
struct CommandRow {
    const char *function;
    std::function<ViStatus(ViSession)> call;
    std::vector<std::string> texts;  // without terminator
    int replies;                     // queries among them
};

// Out-parameter sinks shared by every row. Their contents are never checked, since the rows test
// only what is written.
ViReal64 realOut, realOut2, realOut3;
ViBoolean booleanOut;
ViInt16 int16Out;
ViInt32 int32Out;
ViUInt16 uint16Out;
ViUInt8 registerOut;
ViChar textOut[256], textOut2[256];

// Built once on first use and kept, so the lambdas and vectors live through every parameterised
// instance. The channel string goes into the header as given: "" drops the number, and "31" stays
// as is.
const std::vector<CommandRow> &commandRows() {
    // Reals are written with six decimals, negatives included, and integers keep their full range
    // (65535, -32768, the int32 minimum). ConfigPowerOn writes three values, then unlock, store
    // and lock. SendSWTrigger with 4 writes TRIGGER1:RAMP instead of a TYPE. ConfigLANLED sends
    // BLINKON for any nonzero value. The mode functions add *SRE1 64 only when SRQ is asked for.
    static const std::vector<CommandRow> rows = {
        // Session and common commands
        {"reset", [](ViSession s) { return KORVATEP_reset(s, "1"); }, {"*RST1"}, 0},
        {"clear", [](ViSession s) { return KORVATEP_clear(s, "1"); }, {"*CLS1"}, 0},
        {"idQuery", [](ViSession s) { return KORVATEP_idQuery(s, "1", textOut); }, {"*IDN1?"}, 1},
        {"revisionQuery", [](ViSession s) { return KORVATEP_revisionQuery(s, "1", textOut, textOut2); }, {"*IDN1?"}, 1},
        // Setpoints, output and configuration
        {"GenerateDCVolt",
         [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "1", 5.0); },
         {"SOURCE1:VOLTAGE 5.000000"},
         0},
        {"GenerateDCVolt negative",
         [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "1", -1.5); },
         {"SOURCE1:VOLTAGE -1.500000"},
         0},
        {"GenerateDCVolt empty channel",
         [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "", 5.0); },
         {"SOURCE:VOLTAGE 5.000000"},
         0},
        {"GenerateDCCurr",
         [](ViSession s) { return KORVATEP_GenerateDCCurr(s, "31", 2.25); },
         {"SOURCE31:CURRENT 2.250000"},
         0},
        {"GenerateDCVRamp",
         [](ViSession s) { return KORVATEP_GenerateDCVRamp(s, "1", 10.0, 2.5); },
         {"SOURCE1:VOLTAGE:RAMP 10.000000 2.500000"},
         0},
        {"GenerateDCCRamp",
         [](ViSession s) { return KORVATEP_GenerateDCCRamp(s, "2", 1.0, 0.5); },
         {"SOURCE2:CURRENT:RAMP 1.000000 0.500000"},
         0},
        {"OutState", [](ViSession s) { return KORVATEP_OutState(s, "1", 1); }, {"OUTPUT1:STATE 1"}, 0},
        {"OutState 16 bits", [](ViSession s) { return KORVATEP_OutState(s, "1", 65535); }, {"OUTPUT1:STATE 65535"}, 0},
        {"IsolationRelay", [](ViSession s) { return KORVATEP_IsolationRelay(s, "1", 0); }, {"OUTPUT1:ISOLATION 0"}, 0},
        {"SenseRelay", [](ViSession s) { return KORVATEP_SenseRelay(s, "1", 1); }, {"OUTPUT1:SENSE 1"}, 0},
        {"ConfigDCVolt",
         [](ViSession s) { return KORVATEP_ConfigDCVolt(s, "1", 12.5); },
         {"SOURCE1:VOLTAGE:TRIGGERED 12.500000"},
         0},
        {"ConfigDCCurr",
         [](ViSession s) { return KORVATEP_ConfigDCCurr(s, "1", 3.0); },
         {"SOURCE1:CURRENT:TRIGGERED 3.000000"},
         0},
        {"ConfigDCVRamp",
         [](ViSession s) { return KORVATEP_ConfigDCVRamp(s, "1", 10.0, 2.5); },
         {"SOURCE1:VOLTAGE:RAMP:TRIGGERED 10.000000 2.500000"},
         0},
        {"ConfigDCCRamp",
         [](ViSession s) { return KORVATEP_ConfigDCCRamp(s, "1", 4.0, 1.0); },
         {"SOURCE1:CURRENT:RAMP:TRIGGERED 4.000000 1.000000"},
         0},
        {"ConfigOVP",
         [](ViSession s) { return KORVATEP_ConfigOVP(s, "1", 36.3); },
         {"SOURCE1:VOLTAGE:PROTECTION 36.300000"},
         0},
        {"ConfigSoftLimits",
         [](ViSession s) { return KORVATEP_ConfigSoftLimits(s, "1", 30.0, 20.0); },
         {"SOURCE1:VOLTAGE:LIMIT 30.000000", "SOURCE1:CURRENT:LIMIT 20.000000"},
         0},
        {"ConfigPowerOn",
         [](ViSession s) { return KORVATEP_ConfigPowerOn(s, "1", 5.0, 1.0, 6.0); },
         {"CALIBRATE1:INITIAL:VOLTAGE 5.000000", "CALIBRATE1:INITIAL:CURRENT 1.000000",
          "CALIBRATE1:INITIAL:VOLTAGE:PROTECTION 6.000000", "CALIBRATE1:UNLOCK \"7391\"", "CALIBRATE1:STORE",
          "CALIBRATE1:LOCK"},
         0},
        {"ConfigFoldback",
         [](ViSession s) { return KORVATEP_ConfigFoldback(s, "1", -1); },
         {"OUTPUT1:PROTECTION:FOLD -1"},
         0},
        {"ConfigProtDelay",
         [](ViSession s) { return KORVATEP_ConfigProtDelay(s, "1", 0.25); },
         {"OUTPUT1:PROTECTION:DELAY 0.250000"},
         0},
        {"ConfigVoltAve",
         [](ViSession s) { return KORVATEP_ConfigVoltAve(s, "1", 16); },
         {"MEASURE1:VOLTAGE:AVERAGE 16"},
         0},
        {"ConfigCurrAve",
         [](ViSession s) { return KORVATEP_ConfigCurrAve(s, "1", -32768); },
         {"MEASURE1:CURRENT:AVERAGE -32768"},
         0},
        {"ConfigProtEventEnable",
         [](ViSession s) { return KORVATEP_ConfigProtEventEnable(s, "1", 255); },
         {"STATUS1:PROTECTION:ENABLE 255"},
         0},
        {"ConfigStandEventEnable",
         [](ViSession s) { return KORVATEP_ConfigStandEventEnable(s, "1", 32); },
         {"*ESE1 32"},
         0},
        {"ConfigStandEventEnable empty channel",
         [](ViSession s) { return KORVATEP_ConfigStandEventEnable(s, "", 32); },
         {"*ESE 32"},
         0},
        {"ConfigSerReqEnable", [](ViSession s) { return KORVATEP_ConfigSerReqEnable(s, "1", 64); }, {"*SRE1 64"}, 0},
        {"VoltMode without SRQ",
         [](ViSession s) { return KORVATEP_VoltMode(s, "1", 0); },
         {"OUTPUT1:PROTECTION:FOLD 2", "STATUS1:PROTECTION:ENABLE 66"},
         0},
        {"VoltMode with SRQ",
         [](ViSession s) { return KORVATEP_VoltMode(s, "1", 1); },
         {"OUTPUT1:PROTECTION:FOLD 2", "STATUS1:PROTECTION:ENABLE 66", "*SRE1 64"},
         0},
        {"CurrMode without SRQ",
         [](ViSession s) { return KORVATEP_CurrMode(s, "1", 0); },
         {"OUTPUT1:PROTECTION:FOLD 1", "STATUS1:PROTECTION:ENABLE 65"},
         0},
        {"CurrMode with SRQ",
         [](ViSession s) { return KORVATEP_CurrMode(s, "1", 1); },
         {"OUTPUT1:PROTECTION:FOLD 1", "STATUS1:PROTECTION:ENABLE 65", "*SRE1 64"},
         0},
        {"NormalMode",
         [](ViSession s) { return KORVATEP_NormalMode(s, "1"); },
         {"OUTPUT1:PROTECTION:FOLD 0", "STATUS1:PROTECTION:ENABLE 0", "*SRE1 0"},
         0},
        {"SendSWTrigger voltage",
         [](ViSession s) { return KORVATEP_SendSWTrigger(s, "1", 1); },
         {"TRIGGER1:TYPE 1"},
         0},
        {"SendSWTrigger all units",
         [](ViSession s) { return KORVATEP_SendSWTrigger(s, "0", 3); },
         {"TRIGGER0:TYPE 3"},
         0},
        {"SendSWTrigger ramp", [](ViSession s) { return KORVATEP_SendSWTrigger(s, "1", 4); }, {"TRIGGER1:RAMP"}, 0},
        {"AbortTrigger", [](ViSession s) { return KORVATEP_AbortTrigger(s, "1"); }, {"TRIGGER1:ABORT"}, 0},
        // Readbacks and measurements
        {"MeasureDCVolt",
         [](ViSession s) { return KORVATEP_MeasureDCVolt(s, "1", &realOut); },
         {"MEASURE1:VOLTAGE?"},
         1},
        {"MeasureDCCurr",
         [](ViSession s) { return KORVATEP_MeasureDCCurr(s, "1", &realOut); },
         {"MEASURE1:CURRENT?"},
         1},
        {"OutputVoltQuery",
         [](ViSession s) { return KORVATEP_OutputVoltQuery(s, "1", &realOut); },
         {"SOURCE1:VOLTAGE?"},
         1},
        {"OutputCurrQuery",
         [](ViSession s) { return KORVATEP_OutputCurrQuery(s, "1", &realOut); },
         {"SOURCE1:CURRENT?"},
         1},
        {"OutputOVPQuery",
         [](ViSession s) { return KORVATEP_OutputOVPQuery(s, "1", &realOut); },
         {"SOURCE1:VOLTAGE:PROTECTION?"},
         1},
        {"OutStateQuery",
         [](ViSession s) { return KORVATEP_OutStateQuery(s, "1", &booleanOut); },
         {"OUTPUT1:STATE?"},
         1},
        {"IsoRelayQuery",
         [](ViSession s) { return KORVATEP_IsoRelayQuery(s, "1", &booleanOut); },
         {"OUTPUT1:ISOLATION?"},
         1},
        {"SenseRelayQuery",
         [](ViSession s) { return KORVATEP_SenseRelayQuery(s, "1", &booleanOut); },
         {"OUTPUT1:SENSE?"},
         1},
        {"SoftLimitsQuery",
         [](ViSession s) { return KORVATEP_SoftLimitsQuery(s, "1", &realOut, &realOut2); },
         {"SOURCE1:VOLTAGE:LIMIT?", "SOURCE1:CURRENT:LIMIT?"},
         2},
        {"PowerOnQuery",
         [](ViSession s) { return KORVATEP_PowerOnQuery(s, "1", &realOut, &realOut2, &realOut3); },
         {"CALIBRATE1:INITIAL:VOLTAGE?", "CALIBRATE1:INITIAL:CURRENT?", "CALIBRATE1:INITIAL:VOLTAGE:PROTECTION?"},
         3},
        {"protDelayQuery",
         [](ViSession s) { return KORVATEP_protDelayQuery(s, "1", &realOut); },
         {"OUTPUT1:PROTECTION:DELAY?"},
         1},
        {"measVoltAveQuery",
         [](ViSession s) { return KORVATEP_measVoltAveQuery(s, "1", &int16Out); },
         {"MEASURE1:VOLTAGE:AVERAGE?"},
         1},
        {"measCurrAveQuery",
         [](ViSession s) { return KORVATEP_measCurrAveQuery(s, "1", &int16Out); },
         {"MEASURE1:CURRENT:AVERAGE?"},
         1},
        {"ModelQuery",
         [](ViSession s) { return KORVATEP_ModelQuery(s, "1", &realOut, &realOut2); },
         {"CALIBRATE1:MODEL:VOLTAGE?", "CALIBRATE1:MODEL:CURRENT?"},
         2},
        {"ModeQuery",
         [](ViSession s) { return KORVATEP_ModeQuery(s, "1", &int16Out); },
         {"STATUS1:PROTECTION:CONDITION?"},
         1},
        // Status registers and error queue
        {"StatusByteQuery",
         [](ViSession s) { return KORVATEP_StatusByteQuery(s, "1", &registerOut, textOut); },
         {"*STB1?"},
         1},
        {"StandEventQuery",
         [](ViSession s) { return KORVATEP_StandEventQuery(s, "1", &registerOut, textOut); },
         {"*ESR1?"},
         1},
        {"StandEventEnableQuery",
         [](ViSession s) { return KORVATEP_StandEventEnableQuery(s, "1", &registerOut, textOut); },
         {"*ESE1?"},
         1},
        {"ProtEventQuery",
         [](ViSession s) { return KORVATEP_ProtEventQuery(s, "1", &registerOut, textOut); },
         {"STATUS1:PROTECTION:EVENT?"},
         1},
        {"ProtEventEnableQuery",
         [](ViSession s) { return KORVATEP_ProtEventEnableQuery(s, "1", &registerOut, textOut); },
         {"STATUS1:PROTECTION:ENABLE?"},
         1},
        {"ProtCondQuery",
         [](ViSession s) { return KORVATEP_ProtCondQuery(s, "1", &registerOut, textOut); },
         {"STATUS1:PROTECTION:CONDITION?"},
         1},
        {"ServiceReqEnableQuery",
         [](ViSession s) { return KORVATEP_ServiceReqEnableQuery(s, "1", &registerOut, textOut); },
         {"*SRE1?"},
         1},
        {"errorQuery", [](ViSession s) { return KORVATEP_errorQuery(s, &int32Out, textOut); }, {"SYSTEM:ERROR?"}, 1},
        // Network, serial link and calibration dates
        {"ConfigIp",
         [](ViSession s) { return KORVATEP_ConfigIp(s, "1", "192.168.0.20"); },
         {"SYST1:NET:IP 192.168.0.20"},
         0},
        {"ConfigMask",
         [](ViSession s) { return KORVATEP_ConfigMask(s, "1", "255.255.255.0"); },
         {"SYST1:NET:MASK 255.255.255.0"},
         0},
        {"ConfigGate",
         [](ViSession s) { return KORVATEP_ConfigGate(s, "1", "192.168.0.1"); },
         {"SYST1:NET:GATE 192.168.0.1"},
         0},
        {"ConfigDNS",
         [](ViSession s) { return KORVATEP_ConfigDNS(s, "1", "192.168.0.2"); },
         {"SYST1:NET:DNS 192.168.0.2"},
         0},
        {"ConfigHost",
         [](ViSession s) { return KORVATEP_ConfigHost(s, "1", "bench supply 3"); },
         {"SYST1:NET:HOST bench supply 3"},
         0},
        {"ConfigDesc",
         [](ViSession s) { return KORVATEP_ConfigDesc(s, "1", "Rack B, shelf 2"); },
         {"SYST1:NET:DESC Rack B, shelf 2"},
         0},
        {"ConfigPort", [](ViSession s) { return KORVATEP_ConfigPort(s, "1", 5025); }, {"SYST1:NET:PORT 5025"}, 0},
        {"ConfigTerm",
         [](ViSession s) { return KORVATEP_ConfigTerm(s, "1", -2147483647 - 1); },
         {"SYST1:NET:TERM -2147483648"},
         0},
        {"ConfigSlaveBaud",
         [](ViSession s) { return KORVATEP_ConfigSlaveBaud(s, "1", 19200); },
         {"SYST1:SLAVEBAUD 19200.000000"},
         0},
        {"ConfigAutoIP", [](ViSession s) { return KORVATEP_ConfigAutoIP(s, "1", 2); }, {"SYST1:NET:AUTOIP 2"}, 0},
        {"ConfigDHCPMode",
         [](ViSession s) { return KORVATEP_ConfigDHCPMode(s, "1", 65535); },
         {"SYST1:NET:DHCPMODE 65535"},
         0},
        {"ConfigLANLED on",
         [](ViSession s) { return KORVATEP_ConfigLANLED(s, "1", 1); },
         {"SYST1:NET:LANLED BLINKON"},
         0},
        {"ConfigLANLED other",
         [](ViSession s) { return KORVATEP_ConfigLANLED(s, "1", 7); },
         {"SYST1:NET:LANLED BLINKON"},
         0},
        {"ConfigLANLED off",
         [](ViSession s) { return KORVATEP_ConfigLANLED(s, "1", 0); },
         {"SYST1:NET:LANLED BLINKOFF"},
         0},
        {"ConfigLastCalDate",
         [](ViSession s) { return KORVATEP_ConfigLastCalDate(s, "1", 1, 2, 3); },
         {"CAL1:MOD:LASTCALDATE 1.000000 2.000000 3.000000"},
         0},
        {"ConfigNextCalDate",
         [](ViSession s) { return KORVATEP_ConfigNextCalDate(s, "1", 17, 12, 2027); },
         {"CAL1:MOD:NEXTCALDATE 17.000000 12.000000 2027.000000"},
         0},
        {"IpQuery", [](ViSession s) { return KORVATEP_IpQuery(s, "1", textOut); }, {"SYST1:NET:IP?"}, 1},
        {"MaskQuery", [](ViSession s) { return KORVATEP_MaskQuery(s, "1", textOut); }, {"SYST1:NET:MASK?"}, 1},
        {"GateQuery", [](ViSession s) { return KORVATEP_GateQuery(s, "1", textOut); }, {"SYST1:NET:GATE?"}, 1},
        {"DNSQuery", [](ViSession s) { return KORVATEP_DNSQuery(s, "1", textOut); }, {"SYST1:NET:DNS?"}, 1},
        {"HostQuery", [](ViSession s) { return KORVATEP_HostQuery(s, "1", textOut); }, {"SYST1:NET:HOST?"}, 1},
        {"DescQuery", [](ViSession s) { return KORVATEP_DescQuery(s, "1", textOut); }, {"SYST1:NET:DESC?"}, 1},
        {"MACQuery", [](ViSession s) { return KORVATEP_MACQuery(s, "1", textOut); }, {"SYST1:NET:MAC?"}, 1},
        {"PortQuery", [](ViSession s) { return KORVATEP_PortQuery(s, "1", &int32Out); }, {"SYST1:NET:PORT?"}, 1},
        {"TermQuery", [](ViSession s) { return KORVATEP_TermQuery(s, "1", &int32Out); }, {"SYST1:NET:TERM?"}, 1},
        {"SlaveBaudQuery",
         [](ViSession s) { return KORVATEP_SlaveBaudQuery(s, "1", &realOut); },
         {"SYST1:SLAVEBAUD?"},
         1},
        {"AutoIPQuery",
         [](ViSession s) { return KORVATEP_AutoIPQuery(s, "1", &booleanOut); },
         {"SYST1:NET:AUTOIP?"},
         1},
        {"DHCPModeQuery",
         [](ViSession s) { return KORVATEP_DHCPModeQuery(s, "1", &uint16Out); },
         {"SYST1:NET:DHCPMODE?"},
         1},
        {"LANLEDQuery",
         [](ViSession s) { return KORVATEP_LANLEDQuery(s, "1", &booleanOut); },
         {"SYST1:NET:LANLED?"},
         1},
        {"LastCalDateQuery",
         [](ViSession s) { return KORVATEP_LastCalDateQuery(s, "1", textOut); },
         {"CAL1:MOD:LASTCALDATE?"},
         1},
        {"NextCalDateQuery",
         [](ViSession s) { return KORVATEP_NextCalDateQuery(s, "1", textOut); },
         {"CAL1:MOD:NEXTCALDATE?"},
         1},
    };
    return rows;
}

// Locks and unlocks pair up, the first call is a lock and the last an unlock.
void expectBalancedLocking(const std::vector<Op> &operations) {
    // An empty log would mean the call never touched the session, and the front/back checks would
    // be meaningless.
    ASSERT_FALSE(operations.empty());
    EXPECT_EQ(operations.front(), Op::Lock);
    EXPECT_EQ(operations.back(), Op::Unlock);
    // depth counts open locks. It must never drop below zero, every Write and Read needs at least
    // one lock held, and it must end at zero.
    int depth = 0;
    for (Op op : operations) {
        if (op == Op::Lock) ++depth;
        if (op == Op::Unlock) --depth;
        EXPECT_GE(depth, 0);
        if (op == Op::Write || op == Op::Read) {
            EXPECT_GT(depth, 0);
        }
    }
    EXPECT_EQ(depth, 0);
}

// Parameterised over the interface kinds, since each kind ends its texts with its own terminator.
class CommandBytes : public ::testing::TestWithParam<InterfaceKind> {};

TEST_P(CommandBytes, EveryOperationSendsItsExactTextsUnderOneBalancedLock) {
    // A negative initStatus means the session failed to open, and then no row is run.
    ScriptedSession scripted(GetParam());
    ASSERT_GE(scripted.initStatus(), 0);
    for (const CommandRow &row : commandRows()) {
        SCOPED_TRACE(row.function);
        // Cleared for each row, so writes() and operations() hold only this row's traffic.
        scripted.script().clearLog();
        // One reply per query in the row, queued before the call so every read finds an answer.
        for (int i = 0; i < row.replies; ++i) scripted.reply("1");
        // A negative ViStatus is an error in VISA, so any non-negative status, warnings included,
        // passes here.
        EXPECT_GE(row.call(scripted.session()), 0);
        // wire() adds the session kind's terminator to each expected text, so one row table serves
        // every interface.
        EXPECT_EQ(scripted.script().writes(), scripted.wire(row.texts));
        expectBalancedLocking(scripted.operations());
    }
}

// Each instance's test name takes the interface kind's name as its suffix.
INSTANTIATE_TEST_SUITE_P(AllInterfaces, CommandBytes, ::testing::ValuesIn(allKinds),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Each session ends its texts by its own kind, whichever sessions are open
// beside it or were opened after it, in either order.
TEST(CommandBytes, EachSessionKeepsItsOwnTerminatorBesideOthers) {
    // LAN is paired with serial and with GPIB, in both orders, so a terminator chosen by one
    // session cannot carry over to the other.
    const std::pair<const InterfaceKind *, const InterfaceKind *> orders[] = {
        {&lanKind, &serialKind}, {&serialKind, &lanKind}, {&lanKind, &gpibKind}, {&gpibKind, &lanKind}};
    for (const auto &[first, second] : orders) {
        SCOPED_TRACE(::testing::Message() << first->name << " opened before " << second->name);
        // Both sessions stay open together for the whole check.
        ScriptedSession opened(*first);
        ScriptedSession openedAfter(*second);
        for (ScriptedSession *scripted : {&opened, &openedAfter}) {
            // Any reply satisfies the identity query; only the written texts are compared.
            scripted->reply("Balmique");
            ASSERT_GE(KORVATEP_idQuery(scripted->session(), "1", textOut), 0);
            // reset must return exactly VI_SUCCESS, not merely a non-negative warning.
            ASSERT_EQ(KORVATEP_reset(scripted->session(), "1"), VI_SUCCESS);
            // Each session's log holds its own two writes, ended with its own terminator.
            EXPECT_EQ(scripted->script().writes(), scripted->wire({"*IDN1?", "*RST1"}));
        }
    }
}

// NormalMode holds one outer lock. Each of its three writes locks and unlocks again inside it,
// giving the eleven operations listed below.
TEST(CommandBytes, ModeFunctionsNestEachMemberLockInsideTheOuterLock) {
    ScriptedSession scripted(gpibKind);
    ASSERT_EQ(KORVATEP_NormalMode(scripted.session(), "1"), VI_SUCCESS);
    const std::vector<Op> expected = {Op::Lock,   Op::Lock, Op::Write, Op::Unlock, Op::Lock,  Op::Write,
                                      Op::Unlock, Op::Lock, Op::Write, Op::Unlock, Op::Unlock};
    EXPECT_EQ(scripted.operations(), expected);
}

}  // namespace
