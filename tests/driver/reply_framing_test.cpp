// Replies stay with their queries, byte for byte on the scripted instrument:
// the rest of an over-long reply is read and dropped up to its end (its
// termination character, or END on GPIB), and after a failed exchange the
// link is re-established before the next command, so a late reply is never
// converted for a later query.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scripted_session.h"

namespace {

using visa_seam::Op;

// 200 bytes that begin with a number: the instrument's over-long reply.
const std::string overlong = "1.5;" + std::string(196, '#');

int count(const std::vector<Op> &ops, Op op) { return static_cast<int>(std::count(ops.begin(), ops.end(), op)); }

TEST(OverlongReply, TheRestIsDroppedUpToItsEndOnEveryInterface) {
    for (const InterfaceKind &kind : allKinds) {
        SCOPED_TRACE(kind.name);
        ScriptedSession scripted(kind);
        scripted.reply(overlong);
        scripted.reply("2.5");
        ViReal64 first = -1, second = -1;
        EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &first), VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(first, 1.5);
        EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &second),
                  kind.replyEnd[0] ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS);
        EXPECT_EQ(second, 2.5);
        const std::vector<Op> ops = scripted.operations();
        EXPECT_EQ(count(ops, Op::Read), 3) << "one read of 128 bytes, one for the rest, one for the next reply";
        EXPECT_EQ(count(ops, Op::Clear), 0);
    }
}

TEST(OverlongReply, ATextOutputHoldsTheFirst128Bytes) {
    ScriptedSession scripted(lanKind);
    scripted.reply("Balmique," + std::string(300, 'x'));
    scripted.reply("Balmique,VQX33-33,SN1,2.50,1.2");
    ViChar id[129] = "";
    EXPECT_EQ(KORVATEP_idQuery(scripted.session(), "1", id), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(id), "Balmique," + std::string(119, 'x'));
    EXPECT_EQ(KORVATEP_idQuery(scripted.session(), "1", id), VI_SUCCESS_TERM_CHAR);
    EXPECT_STREQ(id, "Balmique,VQX33-33,SN1,2.50,1.2\n");
}

// A reply whose end never comes: the call fails with the time-out and
// converts nothing, and the next command goes out on a re-established link.
TEST(OverlongReply, AFailedDiscardReturnsItsFailureAndLeavesTheOutputAlone) {
    ScriptedSession scripted(lanKind);
    scripted.script().queueReply(overlong);  // no line end
    ViReal64 volts = -1;
    EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &volts), VI_ERROR_TMO);
    EXPECT_EQ(volts, -1.0);
    scripted.reply("3.5");
    EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &volts), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(volts, 3.5);
    EXPECT_EQ(count(scripted.operations(), Op::Clear), 1);
}

TEST(OverlongReply, TheSessionTimeOutIsRestoredAfterTheDiscard) {
    ScriptedSession scripted(gpibKind);
    scripted.reply(overlong);
    ViReal64 volts = -1;
    EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &volts), VI_SUCCESS_MAX_CNT);
    ViUInt32 timeoutMs = 0;
    EXPECT_EQ(viGetAttribute(scripted.session(), VI_ATTR_TMO_VALUE, &timeoutMs), VI_SUCCESS);
    EXPECT_EQ(timeoutMs, 7000u);
}

// The reply to a query that timed out arrives while the session is idle;
// the next query gets its own, on every interface.
TEST(LateReply, IsDroppedBeforeTheNextCommandIsSent) {
    for (const InterfaceKind &kind : allKinds) {
        SCOPED_TRACE(kind.name);
        ScriptedSession scripted(kind);
        ViChar id[129] = "untouched";
        EXPECT_EQ(KORVATEP_idQuery(scripted.session(), "1", id), VI_ERROR_TMO);
        EXPECT_STREQ(id, "untouched");
        scripted.script().queueLateReply(std::string("Balmique,VQX33-33,SN1,2.50,1.2") + kind.replyEnd);
        scripted.reply("12.25");
        ViReal64 volts = -1;
        EXPECT_GE(KORVATEP_OutputVoltQuery(scripted.session(), "1", &volts), 0);
        EXPECT_EQ(volts, 12.25);
        const std::vector<Op> expected = {Op::Lock,  Op::Write, Op::Read, Op::Unlock, Op::Lock,
                                          Op::Clear, Op::Write, Op::Read, Op::Unlock};
        EXPECT_EQ(scripted.operations(), expected);
    }
}

// Only a fault costs a re-establishing: an ordinary exchange has none.
TEST(LateReply, TheNormalPathDoesNoMore) {
    ScriptedSession scripted(lanKind);
    for (const char *value : {"1", "2", "3"}) scripted.reply(value);
    ViReal64 volts = -1;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &volts), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(volts, 3.0);
    const std::vector<Op> once = {Op::Lock, Op::Write, Op::Read, Op::Unlock};
    std::vector<Op> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(scripted.operations(), expected);
}

// When the link cannot be re-established the command is not sent, the
// failure is returned, and the next call tries again.
TEST(LateReply, AFailedReestablishingSendsNothingAndIsTriedAgain) {
    ScriptedSession scripted(lanKind);
    ViReal64 volts = -1;
    EXPECT_EQ(KORVATEP_OutputVoltQuery(scripted.session(), "1", &volts), VI_ERROR_TMO);
    scripted.script().failAt(Op::Clear, 1, VI_ERROR_RSRC_NFOUND);
    scripted.script().clearLog();
    EXPECT_EQ(KORVATEP_GenerateDCVolt(scripted.session(), "1", 2.0), VI_ERROR_RSRC_NFOUND);
    EXPECT_TRUE(scripted.script().writes().empty());
    EXPECT_EQ(KORVATEP_GenerateDCVolt(scripted.session(), "1", 2.0), VI_SUCCESS);
    EXPECT_EQ(scripted.script().writes(), scripted.wire({"SOURCE1:VOLTAGE 2.000000"}));
    EXPECT_EQ(count(scripted.operations(), Op::Clear), 2);
}

}  // namespace
