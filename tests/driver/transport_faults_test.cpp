// The command transport under faults: the status precedence, every failure
// position in single, sequence and composite operations, and the refusals
// that send nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "scripted_session.h"

namespace {

using visa_seam::Op;

using Operation = std::function<ViStatus(ViSession)>;

// One scripted failure: the nth call of `op` in the session's life, counted from 1, returns
// `injected`. `expected` is the status the operation must return, and `sent` must equal the
// script's recorded writes as they are. A write that fails is not among them, as the "failed
// write" cases show.
struct FaultCase {
    const char *name;
    Op op;
    int nth;
    ViStatus injected;
    ViStatus expected;
    std::vector<std::string> sent;  // texts that reached the wire
};

// Each case gets a fresh GPIB session, so call counts start again. `replies` queues that many "1"
// answers for reads, and only the one fault is armed. The operation's status, its writes and the
// balance of its locks are then checked.
void runFaultCase(const FaultCase &fault, const Operation &operation, int replies = 0) {
    SCOPED_TRACE(fault.name);
    ScriptedSession scripted(gpibKind);
    for (int i = 0; i < replies; ++i) scripted.reply("1");
    scripted.script().failAt(fault.op, fault.nth, fault.injected);
    EXPECT_EQ(operation(scripted.session()), fault.expected);
    EXPECT_EQ(scripted.script().writes(), fault.sent);
    // Every granted lock is released exactly once; a refused one never is.
    int granted = 0, released = 0;
    for (const visa_seam::Call &call : scripted.script().calls()) {
        // A Lock counts as granted only when its recorded status is not negative, so an injected
        // refusal is left out. Every Unlock attempt counts, even a failed one, which keeps a
        // failed release balanced against its lock.
        granted += call.op == Op::Lock && call.status >= 0;
        released += call.op == Op::Unlock;
    }
    EXPECT_EQ(released, granted);
}

// Positive warnings from the release are dropped, while a failed release overrides an otherwise
// successful command. With a failed write the lock is still released, but nothing is recorded as
// sent.
TEST(StatusPrecedence, SingleCommand) {
    const Operation voltage = [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "1", 5.0); };
    const std::vector<std::string> sent = {"SOURCE1:VOLTAGE 5.000000"};
    const FaultCase cases[] = {
        {"refused lock sends nothing", Op::Lock, 1, VI_ERROR_TMO, VI_ERROR_TMO, {}},
        {"failed write is released", Op::Write, 1, VI_ERROR_IO, VI_ERROR_IO, {}},
        {"failed release wins over success", Op::Unlock, 1, VI_ERROR_CONN_LOST, VI_ERROR_CONN_LOST, sent},
        {"positive release is not returned", Op::Unlock, 1, VI_SUCCESS_NESTED_EXCLUSIVE, VI_SUCCESS, sent},
    };
    for (const FaultCase &fault : cases) runFaultCase(fault, voltage);
}

// When both the write and the release fail, the release's error is the one returned, not the
// earlier write error.
TEST(StatusPrecedence, FailedReleaseWinsOverFailedWrite) {
    ScriptedSession scripted(gpibKind);
    scripted.script().failAt(Op::Write, 1, VI_ERROR_IO);
    scripted.script().failAt(Op::Unlock, 1, VI_ERROR_CONN_LOST);
    EXPECT_EQ(KORVATEP_GenerateDCVolt(scripted.session(), "1", 5.0), VI_ERROR_CONN_LOST);
}

// The voltage is preset to -7 as a sentinel, so any store on a failed exchange would show. In the
// read case no reply is queued and no fault is armed; the script itself answers the read with a
// timeout. A failed write skips the read, but the lock is still released.
TEST(StatusPrecedence, QueryLeavesItsOutputAloneWhenTheExchangeFails) {
    struct QueryFault {
        const char *name;
        Op op;
        bool replyQueued;
        ViStatus expected;
        std::vector<Op> operations;
    };
    const QueryFault cases[] = {
        {"write fails: no read", Op::Write, true, VI_ERROR_IO, {Op::Lock, Op::Write, Op::Unlock}},
        {"read times out", Op::Read, false, VI_ERROR_TMO, {Op::Lock, Op::Write, Op::Read, Op::Unlock}},
    };
    for (const QueryFault &fault : cases) {
        SCOPED_TRACE(fault.name);
        ScriptedSession scripted(lanKind);
        if (fault.replyQueued) {
            scripted.reply("12.5");
            scripted.script().failAt(fault.op, 1, VI_ERROR_IO);
        }
        ViReal64 voltage = -7.0;
        EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &voltage), fault.expected);
        EXPECT_EQ(voltage, -7.0);
        EXPECT_EQ(scripted.operations(), fault.operations);
    }
}

// The first query passes the read's positive completion code through, unlike a positive release.
// Unlock #2 counts over the session, so it is the second query's release. The value 3.5 is already
// stored when that release fails.
TEST(StatusPrecedence, QueryReturnsTheReadsCompletionCodeAndAFailedReleaseAfterStoring) {
    ScriptedSession scripted(lanKind);
    ViReal64 voltage = 0;
    scripted.reply("12.5");
    EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &voltage), VI_SUCCESS_TERM_CHAR);
    scripted.reply("3.5");
    scripted.script().failAt(Op::Unlock, 2, VI_ERROR_CONN_LOST);
    EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &voltage), VI_ERROR_CONN_LOST);
    EXPECT_EQ(voltage, 3.5);
}

// A write that fails ends the sequence: the voltage limit goes first, and a failure on the second
// write leaves only it on the wire.
TEST(SequenceFaults, SoftLimitsStopAtTheFirstFailedWrite) {
    const Operation limits = [](ViSession s) { return KORVATEP_ConfigSoftLimits(s, "1", 30.0, 20.0); };
    const FaultCase cases[] = {
        {"first write", Op::Write, 1, VI_ERROR_IO, VI_ERROR_IO, {}},
        {"second write", Op::Write, 2, VI_ERROR_IO, VI_ERROR_IO, {"SOURCE1:VOLTAGE:LIMIT 30.000000"}},
    };
    for (const FaultCase &fault : cases) runFaultCase(fault, limits);
}

// The six writes are voltage, current, protection, unlock, store and lock. A failure in the first
// three stops before calibration is unlocked, so no lock is written. Once the unlock has been
// attempted, the lock write follows even when the unlock or the store fails, and that step's error
// is returned. If the lock write itself fails, everything before it was sent.
TEST(SequenceFaults, PowerOnLocksCalibrationAgainOnceItWasUnlocked) {
    const Operation powerOn = [](ViSession s) { return KORVATEP_ConfigPowerOn(s, "1", 5.0, 1.0, 6.0); };
    const std::string v = "CALIBRATE1:INITIAL:VOLTAGE 5.000000", c = "CALIBRATE1:INITIAL:CURRENT 1.000000",
                      p = "CALIBRATE1:INITIAL:VOLTAGE:PROTECTION 6.000000", u = "CALIBRATE1:UNLOCK \"7391\"",
                      s = "CALIBRATE1:STORE", l = "CALIBRATE1:LOCK";
    const FaultCase cases[] = {
        {"voltage", Op::Write, 1, VI_ERROR_IO, VI_ERROR_IO, {}},
        {"current", Op::Write, 2, VI_ERROR_IO, VI_ERROR_IO, {v}},
        {"protection", Op::Write, 3, VI_ERROR_IO, VI_ERROR_IO, {v, c}},
        {"unlock", Op::Write, 4, VI_ERROR_TMO, VI_ERROR_TMO, {v, c, p, l}},
        {"store", Op::Write, 5, VI_ERROR_TMO, VI_ERROR_TMO, {v, c, p, u, l}},
        {"lock", Op::Write, 6, VI_ERROR_IO, VI_ERROR_IO, {v, c, p, u, s}},
        {"release after a failed store", Op::Unlock, 1, VI_ERROR_CONN_LOST, VI_ERROR_CONN_LOST, {v, c, p, u, s, l}},
    };
    // The last check arms the store failure together with a failed release: the release's
    // connection error replaces the store's timeout.
    for (const FaultCase &fault : cases) runFaultCase(fault, powerOn);

    ScriptedSession scripted(gpibKind);
    scripted.script().failAt(Op::Write, 5, VI_ERROR_TMO);
    scripted.script().failAt(Op::Unlock, 1, VI_ERROR_CONN_LOST);
    EXPECT_EQ(powerOn(scripted.session()), VI_ERROR_CONN_LOST);
}

// `stored` is nth-1: each output is written right after its own read. For example, a failure on
// Read #2 leaves outputs[0] at 1.5, while the other two keep -1. Later replies stay queued and
// unread.
TEST(SequenceFaults, MultiQueriesKeepWhatEarlierExchangesStored) {
    struct Position {
        Op op;
        int nth;
        int stored;  // outputs holding their new value afterwards
    };
    const Position positions[] = {{Op::Write, 1, 0}, {Op::Read, 1, 0},  {Op::Write, 2, 1},
                                  {Op::Read, 2, 1},  {Op::Write, 3, 2}, {Op::Read, 3, 2}};
    for (const Position &position : positions) {
        SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(position.op) << " #" << position.nth);
        ScriptedSession scripted(lanKind);
        for (const char *value : {"1.5", "2.5", "3.5"}) scripted.reply(value);
        scripted.script().failAt(position.op, position.nth, VI_ERROR_IO);
        ViReal64 outputs[3] = {-1, -1, -1};
        EXPECT_EQ(KORVATEP_PowerOnQuery(scripted.session(), "1", &outputs[0], &outputs[1], &outputs[2]), VI_ERROR_IO);
        const ViReal64 expected[3] = {1.5, 2.5, 3.5};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(outputs[i], i < position.stored ? expected[i] : -1.0) << i;
    }
}

// Only one reply is queued, so the second read times out. The voltage limit read before it is
// kept, and the current stays -1.
TEST(SequenceFaults, SoftLimitsQueryWithFailedSecondReadKeepsTheVoltageLimit) {
    ScriptedSession scripted(lanKind);
    scripted.reply("30.0");
    ViReal64 voltage = -1, current = -1;
    EXPECT_EQ(KORVATEP_SoftLimitsQuery(scripted.session(), "1", &voltage, &current), VI_ERROR_TMO);
    EXPECT_EQ(voltage, 30.0);
    EXPECT_EQ(current, -1.0);
}

// Both outputs are zeroed as soon as the lock is held, so a failure on the first write still
// leaves 0. In the second call, Lock #2 is this call's lock because the count runs over the
// session. Refusing it leaves the -1 sentinels untouched.
TEST(SequenceFaults, ModelQueryPresetsBothRatingsOnceLocked) {
    ScriptedSession scripted(lanKind);
    ViReal64 voltage = -1, current = -1;
    scripted.script().failAt(Op::Write, 1, VI_ERROR_IO);
    EXPECT_EQ(KORVATEP_ModelQuery(scripted.session(), "1", &voltage, &current), VI_ERROR_IO);
    EXPECT_EQ(voltage, 0.0);
    EXPECT_EQ(current, 0.0);

    voltage = current = -1;
    scripted.script().failAt(Op::Lock, 2, VI_ERROR_TMO);
    EXPECT_EQ(KORVATEP_ModelQuery(scripted.session(), "1", &voltage, &current), VI_ERROR_TMO);
    EXPECT_EQ(voltage, -1.0);
    EXPECT_EQ(current, -1.0);
}

// The outer lock wraps three members, and each takes and releases its own lock. That makes the
// outer release the fourth Unlock, and the foldback, enable and service-request locks Locks 2, 3
// and 4. Any member's failure, including a failed member release, stops the members after it.
TEST(CompositeFaults, ModeSelectionStopsAtTheFirstFailingMember) {
    const Operation voltMode = [](ViSession s) { return KORVATEP_VoltMode(s, "1", 1); };
    const std::string fold = "OUTPUT1:PROTECTION:FOLD 2", enable = "STATUS1:PROTECTION:ENABLE 66", srq = "*SRE1 64";
    const FaultCase cases[] = {
        {"outer lock", Op::Lock, 1, VI_ERROR_TMO, VI_ERROR_TMO, {}},
        {"foldback lock", Op::Lock, 2, VI_ERROR_TMO, VI_ERROR_TMO, {}},
        {"foldback write", Op::Write, 1, VI_ERROR_IO, VI_ERROR_IO, {}},
        {"foldback release", Op::Unlock, 1, VI_ERROR_CONN_LOST, VI_ERROR_CONN_LOST, {fold}},
        {"enable lock", Op::Lock, 3, VI_ERROR_TMO, VI_ERROR_TMO, {fold}},
        {"enable write", Op::Write, 2, VI_ERROR_IO, VI_ERROR_IO, {fold}},
        {"service request write", Op::Write, 3, VI_ERROR_IO, VI_ERROR_IO, {fold, enable}},
        {"outer release", Op::Unlock, 4, VI_ERROR_CONN_LOST, VI_ERROR_CONN_LOST, {fold, enable, srq}},
    };
    for (const FaultCase &fault : cases) runFaultCase(fault, voltMode);
}

// The mode is the condition register's bit of value 2. For example, "66" is 64+2, so the bit is
// set and the mode is 1; "1" lacks it, so the mode is 0. On a timeout the result becomes -1 rather
// than keeping 99, and the status is negative. The query runs inside a nested lock, hence two
// Locks and two Unlocks around one exchange.
TEST(CompositeFaults, ModeQueryReadsTheCurrentRegulationBit) {
    struct ModeCase {
        const char *condition;  // nullptr: the condition query times out
        ViInt16 mode;
    };
    const ModeCase cases[] = {{"2", 1}, {"3", 1}, {"0", 0}, {"1", 0}, {"66", 1}, {nullptr, -1}};
    for (const ModeCase &mode : cases) {
        SCOPED_TRACE(mode.condition ? mode.condition : "no reply");
        ScriptedSession scripted(lanKind);
        if (mode.condition) scripted.reply(mode.condition);
        ViInt16 result = 99;
        const ViStatus status = KORVATEP_ModeQuery(scripted.session(), "1", &result);
        EXPECT_EQ(status < 0, mode.condition == nullptr);
        EXPECT_EQ(result, mode.mode);
        const std::vector<Op> nested = {Op::Lock, Op::Lock, Op::Write, Op::Read, Op::Unlock, Op::Unlock};
        EXPECT_EQ(scripted.operations(), nested);
    }
}

// If the outer lock is refused, the result keeps its sentinel of 99 and no exchange takes place.
TEST(CompositeFaults, ModeQueryWithoutTheLockWritesNothing) {
    ScriptedSession scripted(lanKind);
    scripted.script().failAt(Op::Lock, 1, VI_ERROR_TMO);
    ViInt16 result = 99;
    EXPECT_EQ(KORVATEP_ModeQuery(scripted.session(), "1", &result), VI_ERROR_TMO);
    EXPECT_EQ(result, 99);
}

// The type check happens after the lock is taken, so each refusal shows exactly a Lock and an
// Unlock with no write. In the last check, a failed release replaces the invalid-parameter refusal
// of type 9.
TEST(Trigger, UnknownTypeIsRefusedUnderTheLockWithNothingSent) {
    for (ViInt16 type : std::initializer_list<ViInt16>{0, 5, -1, 32767}) {
        SCOPED_TRACE(type);
        ScriptedSession scripted(gpibKind);
        EXPECT_EQ(KORVATEP_SendSWTrigger(scripted.session(), "1", type), VI_ERROR_INV_PARAMETER);
        EXPECT_EQ(scripted.operations(), (std::vector<Op>{Op::Lock, Op::Unlock}));
    }
    ScriptedSession scripted(gpibKind);
    scripted.script().failAt(Op::Unlock, 1, VI_ERROR_CONN_LOST);
    EXPECT_EQ(KORVATEP_SendSWTrigger(scripted.session(), "1", 9), VI_ERROR_CONN_LOST);
}

// Refusals happen before the lock: nothing is locked, sent or written.
struct RefusalCase {
    const char *name;
    Operation call;
    ViStatus expected;
};

// Refusal is checked as an empty call log: not even a Lock may be recorded. Each case gets its own
// fresh session of `kind`.
void expectRefusals(const InterfaceKind &kind, const std::vector<RefusalCase> &cases) {
    for (const RefusalCase &refusal : cases) {
        SCOPED_TRACE(::testing::Message() << kind.name << ": " << refusal.name);
        ScriptedSession scripted(kind);
        EXPECT_EQ(refusal.call(scripted.session()), refusal.expected);
        EXPECT_TRUE(scripted.script().calls().empty());
    }
}

// These lengths bracket the limits in the tests below. A 76-character channel is refused.
// Descriptions of 64 fit on GPIB and 65 do not; on LAN, 62 fit and 63 do not.
const std::string longChannel(76, '1');
const std::string sixtyTwo(62, 'd'), sixtyThree(63, 'd'), sixtyFour(64, 'd'), sixtyFive(65, 'd');

// Only plain digits pass as a channel. A leading blank, sign, letter, colon, semicolon, line end
// or null is refused as parameter 2, across single, measuring, composite, mode and trigger calls.
TEST(Refusals, ChannelTextsThatCouldChangeTheCommand) {
    ViReal64 out = 0;
    expectRefusals(
        lanKind,
        {
            {"second command", [](ViSession s) { return KORVATEP_reset(s, "1;*RST"); }, VI_ERROR_PARAMETER2},
            {"letters", [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "A", 1); }, VI_ERROR_PARAMETER2},
            {"blank", [](ViSession s) { return KORVATEP_GenerateDCVolt(s, " 1", 1); }, VI_ERROR_PARAMETER2},
            {"line end", [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "1\n", 1); }, VI_ERROR_PARAMETER2},
            {"null", [](ViSession s) { return KORVATEP_GenerateDCVolt(s, nullptr, 1); }, VI_ERROR_PARAMETER2},
            {"sign", [&](ViSession s) { return KORVATEP_MeasureDCVolt(s, "-1", &out); }, VI_ERROR_PARAMETER2},
            {"composite", [](ViSession s) { return KORVATEP_VoltMode(s, "1:", 1); }, VI_ERROR_PARAMETER2},
            {"mode query",
             [](ViSession s) {
                 ViInt16 m;
                 return KORVATEP_ModeQuery(s, "x", &m);
             },
             VI_ERROR_PARAMETER2},
            {"trigger", [](ViSession s) { return KORVATEP_SendSWTrigger(s, "0;", 3); }, VI_ERROR_PARAMETER2},
        });
}

// The status names the position of the text that would overflow. The channel is parameter 2 even
// when the value beside it is short. A value of -1e55 formats one digit longer than -1e54, whose
// 79-character command is accepted below, so it is refused as parameter 3.
TEST(Refusals, TextsThatWouldNotFitNameTheOffendingArgument) {
    expectRefusals(
        gpibKind,
        {
            {"long channel", [](ViSession s) { return KORVATEP_GenerateDCVolt(s, longChannel.c_str(), 1); },
             VI_ERROR_PARAMETER2},
            {"long channel, short value", [](ViSession s) { return KORVATEP_ConfigDesc(s, longChannel.c_str(), "x"); },
             VI_ERROR_PARAMETER2},
            {"huge value", [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "1", 1e300); }, VI_ERROR_PARAMETER3},
            {"value just too long", [](ViSession s) { return KORVATEP_GenerateDCVolt(s, "1", -1e55); },
             VI_ERROR_PARAMETER3},
            {"huge ramp time", [](ViSession s) { return KORVATEP_ConfigDCVRamp(s, "1", 1, 1e300); },
             VI_ERROR_PARAMETER4},
            {"power-on protection", [](ViSession s) { return KORVATEP_ConfigPowerOn(s, "1", 1, 1, 1e300); },
             VI_ERROR_PARAMETER5},
            {"third date part", [](ViSession s) { return KORVATEP_ConfigLastCalDate(s, "1", 1, 2, 1e60); },
             VI_ERROR_PARAMETER5},
            {"description of 65", [](ViSession s) { return KORVATEP_ConfigDesc(s, "1", sixtyFive.c_str()); },
             VI_ERROR_PARAMETER3},
        });
    expectRefusals(
        lanKind, {
                     {"description of 63", [](ViSession s) { return KORVATEP_ConfigDesc(s, "1", sixtyThree.c_str()); },
                      VI_ERROR_PARAMETER3},
                 });
}

// Fit holds references to the namespace-level strings, so no copies are made. Expected writes go
// through scripted.wire, which applies each kind's framing.
TEST(Refusals, LongestTextsThatFitAreSentWhole) {
    struct Fit {
        const InterfaceKind &kind;
        const std::string &description;
    };
    for (const Fit &fit : {Fit{gpibKind, sixtyFour}, Fit{lanKind, sixtyTwo}}) {
        ScriptedSession scripted(fit.kind);
        EXPECT_EQ(KORVATEP_ConfigDesc(scripted.session(), "1", fit.description.c_str()), VI_SUCCESS);
        EXPECT_EQ(scripted.script().writes(), scripted.wire({"SYST1:NET:DESC " + fit.description}));
    }
    // "%f" of -1e54 is 63 characters: with "SOURCE1:VOLTAGE " exactly 79.
    ScriptedSession scripted(gpibKind);
    EXPECT_EQ(KORVATEP_GenerateDCVolt(scripted.session(), "1", -1e54), VI_SUCCESS);
    ASSERT_EQ(scripted.script().writes().size(), 1u);
    EXPECT_EQ(scripted.script().writes()[0].size(), 79u);
}

// Any byte that could end or split a line is refused as parameter 3 before anything is sent. This
// covers carriage return, line feed, semicolon, control characters, delete and tab, and also a
// null text.
TEST(Refusals, NetworkTextsThatCouldSplitOrInjectACommand) {
    expectRefusals(
        lanKind,
        {
            {"carriage return", [](ViSession s) { return KORVATEP_ConfigIp(s, "1", "10.0.0.1\r"); },
             VI_ERROR_PARAMETER3},
            {"line feed", [](ViSession s) { return KORVATEP_ConfigMask(s, "1", "255.0.0.0\n*RST"); },
             VI_ERROR_PARAMETER3},
            {"semicolon", [](ViSession s) { return KORVATEP_ConfigGate(s, "1", "10.0.0.1;*RST"); },
             VI_ERROR_PARAMETER3},
            {"control character", [](ViSession s) { return KORVATEP_ConfigDNS(s, "1", "10.0.0.\x01"); },
             VI_ERROR_PARAMETER3},
            {"delete", [](ViSession s) { return KORVATEP_ConfigHost(s, "1", "host\x7f"); }, VI_ERROR_PARAMETER3},
            {"tab", [](ViSession s) { return KORVATEP_ConfigDesc(s, "1", "a\tb"); }, VI_ERROR_PARAMETER3},
            {"null", [](ViSession s) { return KORVATEP_ConfigDesc(s, "1", nullptr); }, VI_ERROR_PARAMETER3},
        });
}

// The same 100-character channel is refused by idQuery but accepted by revisionQuery. Because the
// refusal sends nothing, the only write recorded is the revision query's. The queued reply has
// four comma-separated fields.
TEST(Refusals, RevisionQueryHasRoomForALongerChannel) {
    ScriptedSession scripted(gpibKind);
    const std::string channel(100, '1');
    ViChar driver[256] = "", instrument[256] = "";
    EXPECT_EQ(KORVATEP_idQuery(scripted.session(), channel.c_str(), driver), VI_ERROR_PARAMETER2);
    scripted.reply("a,b,c,d");
    EXPECT_EQ(KORVATEP_revisionQuery(scripted.session(), channel.c_str(), driver, instrument), VI_SUCCESS);
    EXPECT_EQ(scripted.script().writes(), scripted.wire({"*IDN" + channel + "?"}));
}

// The variable is removed after each test, so a code set here cannot leak into later tests.
class CalibrationCode : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("KORVATEP_CAL_CODE"); }
};

TEST_F(CalibrationCode, ComesFromTheEnvironmentWhenSet) {
    setenv("KORVATEP_CAL_CODE", "0042", 1);
    ScriptedSession scripted(gpibKind);
    EXPECT_EQ(KORVATEP_ConfigPowerOn(scripted.session(), "1", 1, 1, 1), VI_SUCCESS);
    // Index 3 is the fourth write, the unlock after voltage, current and protection.
    EXPECT_EQ(scripted.script().writes().at(3), "CALIBRATE1:UNLOCK \"0042\"");
}

TEST_F(CalibrationCode, EmptyMeansTheFactoryCode) {
    setenv("KORVATEP_CAL_CODE", "", 1);
    ScriptedSession scripted(gpibKind);
    EXPECT_EQ(KORVATEP_ConfigPowerOn(scripted.session(), "1", 1, 1, 1), VI_SUCCESS);
    EXPECT_EQ(scripted.script().writes().at(3), "CALIBRATE1:UNLOCK \"7391\"");
}

// Every case is refused with an empty call log, so the code is checked before the lock is taken.
TEST_F(CalibrationCode, AnythingButFourDigitsRefusesTheCallWithNothingSent) {
    for (const char *code : {"123", "12345", "12a4", "12\"4", " 123"}) {
        SCOPED_TRACE(code);
        setenv("KORVATEP_CAL_CODE", code, 1);
        ScriptedSession scripted(gpibKind);
        EXPECT_EQ(KORVATEP_ConfigPowerOn(scripted.session(), "1", 1, 1, 1), VI_ERROR_INV_SETUP);
        EXPECT_TRUE(scripted.script().calls().empty());
    }
}

}  // namespace
