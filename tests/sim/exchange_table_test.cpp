// The supply as a client sees it: lines sent to a fresh chain, the reply to
// the last line, and the error it leaves in the queue.
#include <ostream>
#include <vector>

#include "sim_core_fixture.h"

namespace {

// One scenario against a fresh chain of supplies. Its lines go out in order, only the reply to the
// last one is compared, and the error is checked after all of them.
struct Exchange {
    // Becomes the test name, and is what PrintTo shows.
    const char *name;
    // Each line is one message; a line with semicolons is a compound message whose replies come
    // back joined by semicolons.
    std::vector<const char *> lines;
    // A command, or a query that is refused, leaves this empty. Setpoints and readings come back
    // with three decimals, as 12.500.
    const char *lastReply;  // reply to the last line
    // Only the oldest entry is compared, and later successful lines do not remove it, as
    // VoltageAboveRating shows. SYSTEM:ERROR? and *CLS do take entries out, leaving 0.
    int error;              // oldest queued error afterwards; 0 none
};

// The digit after the first keyword picks the unit. None means 1, and 0 addresses every unit for
// commands but is refused with -114 for queries, as is 32. An absent unit gives -241 and an empty
// reply. After a semicolon a header continues from the previous path, while a leading colon starts
// again from the root. A rejected setting keeps the old value, so a read-back after -222 or -120
// still shows 0.000. Hexadecimal forms are refused with -120, while the exponent form is accepted.
const Exchange exchanges[] = {
    // identity and addressing
    {"IdentityOfUnit1", {"*IDN1?"}, "Balmique, VQX33-33, SN123456, 2.50, 1.2", 0},
    {"IdentityOfUnit2", {"*IDN2?"}, "Balmique, VQX8-125, SN987654, 2.50, 1.2", 0},
    {"NoUnitNumberMeansUnit1", {"*IDN?"}, "Balmique, VQX33-33, SN123456, 2.50, 1.2", 0},
    {"AbsentUnitAnswersEmpty", {"*IDN5?"}, "", -241},
    {"AbsentUnitCommand", {"SOURCE5:VOLTAGE 1.000000"}, "", -241},
    {"UnitBeyond31", {"SOURCE32:VOLTAGE 1.000000"}, "", -114},
    {"QueryOfAllUnits", {"SOURCE0:VOLTAGE?"}, "", -114},
    {"CommandToAllUnits", {"SOURCE0:VOLTAGE 2.5", "SOURCE2:VOLTAGE?"}, "2.500", 0},
    // syntax
    {"LowerCase", {"sour1:volt 4.5", "source1:voltage?"}, "4.500", 0},
    {"LongAndShortForms", {"SOURce1:VOLTage:PROTection 20", "sour1:volt:prot?"}, "20.000", 0},
    {"CompoundRelativeHeader", {"SOUR1:VOLT 5;CURR 2;CURR?"}, "2.000", 0},
    {"CompoundAbsoluteHeaders", {"SOUR1:VOLT 5;:SOUR1:VOLT?;MEAS1:VOLT?"}, "5.000;0.000", 0},
    {"UndefinedHeader", {"FOO"}, "", -113},
    {"UndefinedSubHeader", {"SOUR1:VOLT:FOO 1"}, "", -113},
    {"QueryOfSetOnlyCommand", {"TRIGGER1:ABORT?"}, "", -113},
    {"SetOfQueryOnlyHeader", {"MEASURE1:VOLTAGE 5"}, "", -113},
    {"SuffixOnLowerKeyword", {"SOUR1:VOLT2 5"}, "", -114},
    {"MissingParameter", {"SOUR1:VOLT"}, "", -109},
    {"TextWhereNumber", {"SOUR1:VOLT five"}, "", -104},
    {"ExtraParameter", {"SOUR1:VOLT 1 2"}, "", -108},
    {"QueryWithParameter", {"*IDN1? x"}, "", -108},
    {"SyntaxError", {"12:VOLT 5"}, "", -102},
    // setpoints, ratings and soft limits
    {"VoltageSetpoint", {"SOURCE1:VOLTAGE 12.500000", "SOURCE1:VOLTAGE?"}, "12.500", 0},
    {"CurrentSetpoint", {"SOURCE2:CURRENT 100.000000", "SOURCE2:CURRENT?"}, "100.000", 0},
    {"VoltageAtRating", {"SOURCE1:VOLTAGE 33.000000", "SOURCE1:VOLTAGE?"}, "33.000", 0},
    {"VoltageAboveRating", {"SOURCE1:VOLTAGE 33.500000", "SOURCE1:VOLTAGE?"}, "0.000", -222},
    {"CurrentAboveRating", {"SOURCE2:CURRENT 125.5"}, "", -222},
    {"NegativeSetpoint", {"SOURCE1:VOLTAGE -1.500000"}, "", -222},
    {"SoftLimitReadBack", {"SOURCE1:VOLTAGE:LIMIT 10.000000", "SOURCE1:VOLTAGE:LIMIT?"}, "10.000", 0},
    {"DefaultSoftLimitIsRating", {"SOURCE2:CURRENT:LIMIT?"}, "125.000", 0},
    {"SetpointAboveSoftLimit", {"SOURCE1:CURRENT:LIMIT 5", "SOURCE1:CURRENT 6"}, "", -222},
    {"SoftLimitAboveRating", {"SOURCE1:VOLTAGE:LIMIT 40"}, "", -222},
    {"OvpSetpoint", {"SOURCE1:VOLTAGE:PROTECTION 30.000000", "SOURCE1:VOLTAGE:PROTECTION?"}, "30.000", 0},
    {"OvpBeyondHeadroom", {"SOURCE2:VOLTAGE:PROTECTION 9.0"}, "", -222},
    {"ModelVoltage", {"CALIBRATE1:MODEL:VOLTAGE?"}, "33.000", 0},
    {"ModelCurrent", {"CALIBRATE2:MODEL:CURRENT?"}, "125.000", 0},
    {"NotANumber", {"SOURCE1:VOLTAGE nan"}, "", -222},
    {"HexadecimalSetpoint", {"SOUR1:VOLT 0x5", "SOUR1:VOLT?"}, "0.000", -120},
    {"HexadecimalFloat", {"SOUR1:CURR 0x1p2"}, "", -120},
    {"HexadecimalSwitch", {"OUTP1:STAT 0x1", "OUTP1:STAT?"}, "0", -120},
    {"ExponentForm", {"SOUR1:VOLT 1.25E+1", "SOUR1:VOLT?"}, "12.500", 0},
    // output, relays, foldback, delay, averaging
    {"OutputOn", {"OUTPUT1:STATE 1", "OUTPUT1:STATE?"}, "1", 0},
    {"OutputByKeyword", {"OUTP1:STAT ON", "OUTP1:STAT?"}, "1", 0},
    {"OutputNotBoolean", {"OUTPUT1:STATE 2"}, "", -224},
    {"IsolationRelay", {"OUTPUT1:ISOLATION 0", "OUTPUT1:ISOLATION?"}, "0", 0},
    {"SenseRelay", {"OUTPUT1:SENSE 1", "OUTPUT1:SENSE?"}, "1", 0},
    {"Foldback", {"OUTPUT1:PROTECTION:FOLD 2", "OUTPUT1:PROTECTION:FOLD?"}, "2", 0},
    {"FoldbackUnknownMode", {"OUTPUT1:PROTECTION:FOLD -1"}, "", -224},
    {"ProtectionDelay", {"OUTPUT1:PROTECTION:DELAY 0.500000", "OUTPUT1:PROTECTION:DELAY?"}, "0.500", 0},
    {"ProtectionDelayNegative", {"OUTPUT1:PROTECTION:DELAY -1"}, "", -222},
    {"VoltAveraging", {"MEASURE1:VOLTAGE:AVERAGE 4", "MEASURE1:VOLTAGE:AVERAGE?"}, "4", 0},
    {"CurrAveraging", {"MEASURE1:CURRENT:AVERAGE 8", "MEASURE1:CURRENT:AVERAGE?"}, "8", 0},
    {"AveragingTooLarge", {"MEASURE1:CURRENT:AVERAGE 70000"}, "", -222},
    // status registers
    {"PowerOnEvent", {"*ESR1?"}, "128", 0},
    {"StandardEventClearsWhenRead", {"*ESR1?", "*ESR1?"}, "0", 0},
    {"CommandErrorEvent", {"FOO", "*ESR1?"}, "160", -113},
    {"ExecutionErrorEvent", {"*ESR1?", "SOUR1:VOLT 99", "*ESR1?"}, "16", -222},
    {"StandardEventEnable", {"*ESE1 32", "*ESE1?"}, "32", 0},
    {"ServiceRequestEnable", {"*SRE1 64", "*SRE1?"}, "64", 0},
    {"EnableOutOfRange", {"*ESE1 256"}, "", -222},
    {"StatusByteIdle", {"*STB1?"}, "0", 0},
    {"StatusByteErrorQueue", {"FOO", "*STB1?"}, "4", -113},
    {"StatusByteEventSummary", {"*ESE1 128", "*STB1?"}, "32", 0},
    {"StatusByteRequestService", {"*ESE1 128", "*SRE1 32", "*STB1?"}, "96", 0},
    {"ProtectionEnable", {"STATUS1:PROTECTION:ENABLE 66", "STATUS1:PROTECTION:ENABLE?"}, "66", 0},
    {"ClearStatus", {"FOO", "*CLS1", "*ESR1?"}, "0", 0},
    {"OperationComplete", {"*ESR1?", "*OPC1", "*ESR1?"}, "1", 0},
    {"ErrorQueueEmpty", {"SYSTEM:ERROR?"}, "0,\"No error\"", 0},
    {"ErrorQueueEntry", {"FOO", "SYSTEM:ERROR?"}, "-113,\"Undefined header\"", 0},
    // network, serial link, calibration dates
    {"IpAddress", {"SYST1:NET:IP 10.0.0.5", "SYST1:NET:IP?"}, "10.0.0.5", 0},
    {"IpAddressQuoted", {"SYST1:NET:IP \"10.0.0.6\"", "SYST1:NET:IP?"}, "10.0.0.6", 0},
    {"IpAddressMalformed", {"SYST1:NET:IP 10.0.300.1"}, "", -224},
    {"SubnetMask", {"SYST1:NET:MASK 255.255.0.0", "SYST1:NET:MASK?"}, "255.255.0.0", 0},
    {"Gateway", {"SYST1:NET:GATE 10.0.0.1", "SYST1:NET:GATE?"}, "10.0.0.1", 0},
    {"DnsServer", {"SYST1:NET:DNS 10.0.0.2", "SYST1:NET:DNS?"}, "10.0.0.2", 0},
    {"HostWithBlanks", {"SYST1:NET:HOST my bench supply", "SYST1:NET:HOST?"}, "my bench supply", 0},
    {"Description", {"SYST1:NET:DESC rack 3", "SYST1:NET:DESC?"}, "rack 3", 0},
    {"Port", {"SYST1:NET:PORT 5026", "SYST1:NET:PORT?"}, "5026", 0},
    {"PortOutOfRange", {"SYST1:NET:PORT 70000"}, "", -222},
    {"Term", {"SYST1:NET:TERM 13", "SYST1:NET:TERM?"}, "13", 0},
    {"AutoIp", {"SYST1:NET:AUTOIP 0", "SYST1:NET:AUTOIP?"}, "0", 0},
    {"AutoIpNotBoolean", {"SYST1:NET:AUTOIP 2"}, "", -224},
    {"DhcpMode", {"SYST1:NET:DHCPMODE 2", "SYST1:NET:DHCPMODE?"}, "2", 0},
    {"LanLedBlinking", {"SYST1:NET:LANLED BLINKON", "SYST1:NET:LANLED?"}, "1", 0},
    {"LanLedSteady", {"SYST1:NET:LANLED BLINKON", "SYST1:NET:LANLED BLINKOFF", "SYST1:NET:LANLED?"}, "0", 0},
    {"MacIsReadOnly", {"SYST1:NET:MAC 00:00:00:00:00:00"}, "", -113},
    {"SlaveBaud", {"SYST1:SLAVEBAUD 9600.000000", "SYST1:SLAVEBAUD?"}, "9600", 0},
    {"SlaveBaudUnknownRate", {"SYST1:SLAVEBAUD 12345.000000"}, "", -224},
    {"LastCalDate", {"CAL1:MOD:LASTCALDATE 1.000000 2.000000 3.000000", "CAL1:MOD:LASTCALDATE?"}, "1 2 3", 0},
    {"NextCalDate", {"CAL1:MOD:NEXTCALDATE 15 6 2026", "CAL1:MOD:NEXTCALDATE?"}, "15 6 2026", 0},
    {"CalDateFraction", {"CAL1:MOD:NEXTCALDATE 1.5 2 2026"}, "", -222},
    {"CalDateTwoNumbers", {"CAL1:MOD:NEXTCALDATE 1 2"}, "", -109},
    // power-on values and calibration lock
    {"PowerOnDefaults", {"CALIBRATE2:INITIAL:VOLTAGE:PROTECTION?"}, "8.400", 0},
    {"PowerOnStagedNotStored", {"CALIBRATE1:INITIAL:VOLTAGE 5.000000", "CALIBRATE1:INITIAL:VOLTAGE?"}, "0.000", 0},
    {"StoreWhileLocked",
     {"CALIBRATE1:INITIAL:VOLTAGE 5.000000", "CALIBRATE1:STORE", "CALIBRATE1:INITIAL:VOLTAGE?"},
     "0.000",
     -203},
    {"WrongCalibrationCode", {"CALIBRATE1:UNLOCK \"1234\"", "CALIBRATE1:STORE"}, "", -224},
    {"StoreWithCode",
     {"CALIBRATE1:INITIAL:VOLTAGE 5.000000", "CALIBRATE1:INITIAL:CURRENT 3.000000",
      "CALIBRATE1:INITIAL:VOLTAGE:PROTECTION 20.000000", "CALIBRATE1:UNLOCK \"7391\"", "CALIBRATE1:STORE",
      "CALIBRATE1:LOCK", "CALIBRATE1:INITIAL:CURRENT?"},
     "3.000",
     0},
    {"LockedAgainAfterLock", {"CALIBRATE1:UNLOCK \"7391\"", "CALIBRATE1:LOCK", "CALIBRATE1:STORE"}, "", -203},
    {"PowerOnAboveRating", {"CALIBRATE2:INITIAL:VOLTAGE 9"}, "", -222},
    {"ResetRestoresPowerOnValues",
     {"CALIBRATE1:INITIAL:VOLTAGE 5", "CAL1:UNL \"7391\"", "CAL1:STOR", "SOURCE1:VOLTAGE 7", "OUTPUT1:STATE 1", "*RST1",
      "SOURCE1:VOLTAGE?;:OUTPUT1:STATE?"},
     "5.000;0",
     0},
    // triggers
    {"TriggeredVoltageWaits", {"SOURCE1:VOLTAGE:TRIGGERED 7.000000", "SOURCE1:VOLTAGE?"}, "0.000", 0},
    {"TriggeredVoltageFires", {"SOURCE1:VOLTAGE:TRIGGERED 7", "TRIGGER1:TYPE 1", "SOURCE1:VOLTAGE?"}, "7.000", 0},
    {"VoltageTriggerLeavesCurrent",
     {"SOURCE1:CURRENT:TRIGGERED 3", "TRIGGER1:TYPE 1", "SOURCE1:CURRENT?"},
     "33.000",
     0},
    {"TriggerBoth", {"SOUR1:VOLT:TRIG 7", "SOUR1:CURR:TRIG 3", "TRIG1:TYPE 3", "SOUR1:VOLT?;CURR?"}, "7.000;3.000", 0},
    {"TriggerAllUnits", {"SOUR1:VOLT:TRIG 7", "SOUR2:VOLT:TRIG 4", "TRIGGER0:TYPE 3", "SOUR2:VOLT?"}, "4.000", 0},
    {"TriggerOtherUnitOnly", {"SOUR1:VOLT:TRIG 7", "TRIGGER2:TYPE 1", "SOUR1:VOLT?"}, "0.000", 0},
    {"TriggerAborted", {"SOUR1:VOLT:TRIG 7", "TRIGGER1:ABORT", "TRIGGER1:TYPE 1", "SOUR1:VOLT?"}, "0.000", 0},
    {"TriggerFiresOnce",
     {"SOUR1:VOLT:TRIG 7", "TRIG1:TYPE 1", "SOUR1:VOLT 2", "TRIG1:TYPE 1", "SOUR1:VOLT?"},
     "2.000",
     0},
    {"TriggerUnknownType", {"TRIGGER1:TYPE 4"}, "", -224},
    {"TriggeredValueOutOfRange", {"SOURCE1:VOLTAGE:TRIGGERED 50"}, "", -222},
    {"InstantRamp", {"SOURCE1:VOLTAGE:RAMP 10.000000 0.000000", "SOURCE1:VOLTAGE?"}, "10.000", 0},
    {"RampOutOfRange", {"SOURCE1:CURRENT:RAMP 40 1"}, "", -222},
    {"RampNegativeTime", {"SOURCE1:CURRENT:RAMP 4 -1"}, "", -222},
    // load, regulation and protection
    {"MeasuredWithOutputOff", {"SOUR1:VOLT 10", "MEAS1:VOLT?;MEAS1:CURR?"}, "0.000;0.000", 0},
    {"ConstantVoltage",
     {"SOUR1:VOLT 10;CURR 10", "OUTP1:STAT 1", "MEAS1:VOLT?;MEAS1:CURR?;:STAT1:PROT:COND?"},
     "10.000;5.000;1",
     0},
    {"ConstantCurrent",
     {"SOUR1:VOLT 10;CURR 1", "OUTP1:STAT 1", "MEAS1:VOLT?;MEAS1:CURR?;:STAT1:PROT:COND?"},
     "2.000;1.000;2",
     0},
    {"IsolationOpenDisconnectsLoad",
     {"SOUR1:VOLT 10;CURR 1", "OUTP1:ISOL 0;STAT 1", "MEAS1:VOLT?;MEAS1:CURR?"},
     "10.000;0.000",
     0},
    {"OvpTrips",
     {"SOUR1:VOLT 10;VOLT:PROT 12", "OUTP1:STAT 1", "SOUR1:VOLT 13", "OUTP1:STAT?;:STAT1:PROT:COND?"},
     "0;8",
     0},
    {"OvpEventLatched",
     {"SOUR1:VOLT 10;VOLT:PROT 12", "OUTP1:STAT 1", "SOUR1:VOLT:PROT 9", "STAT1:PROT:EVEN?;EVEN?"},
     "9;0",
     0},
    {"OvpClearedBySwitchingOn",
     {"SOUR1:VOLT 10;VOLT:PROT 9", "OUTP1:STAT 1", "SOUR1:VOLT 5", "OUTP1:STAT 1", "STAT1:PROT:COND?"},
     "1",
     0},
    {"ProtectionSummaryInStatusByte",
     {"STAT1:PROT:ENAB 8", "SOUR1:VOLT 10;VOLT:PROT 9", "OUTP1:STAT 1", "*STB1?"},
     "2",
     0},
};

// Makes a failing case print as its name alone, instead of gtest's byte dump of the struct.
void PrintTo(const Exchange &exchange, std::ostream *out) { *out << exchange.name; }

// ChainTest supplies ask and nextError on a chain built anew for each test, so no state carries
// over between table entries.
class ExchangeTable : public ChainTest, public ::testing::WithParamInterface<Exchange> {};

// Register values add up their bits. A first *ESR1? reads 128 and becomes 160 after an undefined
// header. *STB1? shows 4 for a queued error, 32 for an enabled event summary, 96 with service
// requests enabled too, and 2 for an enabled protection event.
TEST_P(ExchangeTable, RepliesAndQueuesAsASupply) {
    const Exchange &exchange = GetParam();
    std::string reply;
    // Replies to earlier lines are overwritten. Those lines matter only through the state they
    // leave, such as a stored power-on value that *RST1 later restores, or a trigger that fires
    // once and not again.
    for (const char *line : exchange.lines) reply = ask(line);
    // A 10 V setpoint with a 10 A limit measures 5 A in CV (condition 1), and with a 1 A limit 2 V
    // in CC (condition 2), as a 2 ohm load would. An OVP trip turns the output off with condition
    // 8, and the event register keeps 9 until it is read.
    EXPECT_EQ(reply, exchange.lastReply);
    // STORE while locked, or again after LOCK, leaves -203, and a wrong unlock code leaves -224. A
    // staged power-on value reads back 0.000, with no error, until it is stored.
    EXPECT_EQ(nextError(), exchange.error);
}

// Supply is the prefix and each entry's name the suffix; gtest accepts only unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Supply, ExchangeTable, ::testing::ValuesIn(exchanges),
                         [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
