// The scripted instrument: exact bytes per interface kind, the read
// buffering and termination it shares with real transports, and injected
// failures.
#include <gtest/gtest.h>

#include "visa_session.h"
#include "visa_test_seam.h"

using visa_seam::Op;

namespace {

// Bundles one scripted instrument with a session opened on it. Members initialise in declaration
// order, so the script is installed under `resource` before `session` opens that name, and `rm`
// exists before `session` takes it. The destructor body runs before any member is destroyed, so
// the name is unregistered while the session is still open, and `script` is released last.
struct ScriptedCase {
    const char *name;
    // Kept so the test can inspect the instrument's writes, calls and queued replies after the
    // session has used it.
    std::shared_ptr<visa_seam::ScriptedInstrument> script;
    ResourceManager rm;
    Session session;
    explicit ScriptedCase(const char *resource)
        : name(resource), script(visa_seam::installScripted(resource)), session(rm, resource) {}
    ~ScriptedCase() { visa_seam::removeScripted(name); }
};

// Only serial with VI_ASRL_END_TERMCHAR adds the termination character on the wire. Socket, GPIB
// and default serial writes pass the text unchanged, and even a name that is not a VISA resource
// opens once a script is installed under it.
TEST(ScriptedSeam, WritesReachTheWireAsEachInterfaceSendsThem) {
    struct Row {
        const char *resource;
        bool serialTermchar;
        const char *text;
        const char *wire;
    };
    const Row rows[] = {
        {"TCPIP::192.0.2.7::5025::SOCKET", false, "*IDN1?\r\n", "*IDN1?\r\n"},
        {"GPIB::5::INSTR", false, "*IDN1?", "*IDN1?"},
        {"ASRL1::INSTR", false, "*IDN1?", "*IDN1?"},
        {"ASRL1::INSTR", true, "*IDN1?", "*IDN1?\r"},
        {"not a VISA name", false, "X", "X"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.resource);
        // Built afresh for each row, so writes() holds only this row's write, even though two rows
        // share "ASRL1::INSTR".
        ScriptedCase scripted(row.resource);
        ASSERT_EQ(scripted.session.openStatus(), VI_SUCCESS);
        if (row.serialTermchar) {
            // Both attributes are needed. The end mode chooses to append, and VI_ATTR_TERMCHAR
            // chooses '\r' as the appended byte.
            ASSERT_EQ(scripted.session.set(VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
            ASSERT_EQ(scripted.session.set(VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
        }
        ViUInt32 count = 0;
        const std::string text = row.text;
        EXPECT_EQ(viWrite(scripted.session.handle(), reinterpret_cast<ViConstBuf>(text.data()),
                          static_cast<ViUInt32>(text.size()), &count),
                  VI_SUCCESS);
        // In the serial termchar row, 6 caller bytes become 7 on the wire, but count still reports
        // 6.
        EXPECT_EQ(count, text.size()) << "the appended termination character is not the caller's";
        EXPECT_EQ(scripted.script->writes(), std::vector<std::string>{row.wire});
    }
}

TEST(ScriptedSeam, ReadsEndAsEachInterfaceEndsThem) {
    struct Row {
        const char *resource;
        ViAttr enable;  // set to VI_TRUE first, 0 for none
        const char *queued;
        std::vector<std::pair<ViStatus, std::string>> reads;
    };
    const Row rows[] = {
        // GPIB: every queued reply ends with END.
        {"GPIB::5::INSTR", 0, "12.5\n", {{VI_SUCCESS, "12.5\n"}}},
        // Serial ends at the termination character by default, even with
        // VI_ATTR_TERMCHAR_EN off. A byte stream gives one reply per query:
        // a reply with another behind it in the same chunk is refused.
        {"ASRL1::INSTR", 0, "a\n", {{VI_SUCCESS_TERM_CHAR, "a\n"}}},
        {"ASRL1::INSTR", 0, "a\nb\n", {{VI_ERROR_IO, "a\n"}}},
        {"TCPIP::h::1::SOCKET", VI_ATTR_TERMCHAR_EN, "a\n", {{VI_SUCCESS_TERM_CHAR, "a\n"}}},
        {"TCPIP::h::1::SOCKET", VI_ATTR_TERMCHAR_EN, "a\nb\n", {{VI_ERROR_IO, "a\n"}}},
        // Without termination a socket read waits for its count: a time-out
        // that still hands over what came.
        {"TCPIP::h::1::SOCKET", 0, "a\nb\n", {{VI_ERROR_TMO, "a\nb\n"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.resource);
        ScriptedCase scripted(row.resource);
        if (row.enable) {
            ASSERT_EQ(scripted.session.set(row.enable, VI_TRUE), VI_SUCCESS);
        }
        // The whole string is queued as one chunk. That is why "a\nb\n" counts as a reply with a
        // second one behind it.
        scripted.script->queueReply(row.queued);
        for (const auto &[status, bytes] : row.reads) {
            const auto reply = scripted.session.read();
            EXPECT_EQ(reply.status, status);
            EXPECT_EQ(reply.bytes, bytes);
        }
    }
}

// 300 'x' plus '\n' is 301 bytes. Two reads take 128 each (256), and the third gets the last 44
// 'x' plus '\n' (45 bytes), ending at the terminator. A fourth read finds nothing queued and times
// out.
TEST(ScriptedSeam, ALongReplyComesInCountSizedPiecesAndTheRestIsKept) {
    ScriptedCase scripted("TCPIP::h::1::SOCKET");
    // Without this, a socket read ignores '\n' and waits for its full count.
    scripted.session.set(VI_ATTR_TERMCHAR_EN, VI_TRUE);
    const std::string body(300, 'x');
    scripted.script->queueReply(body + "\n");
    EXPECT_EQ(scripted.session.read(128).status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(scripted.session.read(128).status, VI_SUCCESS_MAX_CNT);
    const auto last = scripted.session.read(128);
    EXPECT_EQ(last.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(last.bytes, std::string(44, 'x') + "\n");
    EXPECT_EQ(scripted.session.read(128).status, VI_ERROR_TMO);
}

// "abc\r" is exactly 4 bytes, so the count and the terminator end on the same byte, and
// VI_SUCCESS_TERM_CHAR wins over VI_SUCCESS_MAX_CNT.
TEST(ScriptedSeam, ATerminationCharacterExactlyAtTheCountEndsTheMessage) {
    ScriptedCase scripted("ASRL1::INSTR");
    scripted.script->queueReply("abc\r");
    scripted.session.set(VI_ATTR_TERMCHAR, '\r');
    EXPECT_EQ(scripted.session.read(4).status, VI_SUCCESS_TERM_CHAR);
}

TEST(ScriptedSeam, AnInjectedFailureIsReturnedAndTransfersNothing) {
    struct Row {
        Op op;
        ViStatus injected;
    };
    const Row rows[] = {
        {Op::Lock, VI_ERROR_TMO},
        {Op::Write, VI_ERROR_IO},
        {Op::Read, VI_ERROR_TMO},
        {Op::Unlock, VI_ERROR_IO},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.op));
        ScriptedCase scripted("TCPIP::h::1::SOCKET");
        scripted.session.set(VI_ATTR_TERMCHAR_EN, VI_TRUE);
        scripted.script->queueReply("kept\n");
        // The first runOnce succeeds in full, which shows that 2 targets the second call of
        // `row.op`.
        scripted.script->failAt(row.op, 2, row.injected);
        const ViSession vi = scripted.session.handle();
        const auto runOnce = [&] {
            // A braced initializer list evaluates its elements left to right, so lock, write, read
            // and unlock run in that order.
            std::vector<ViStatus> statuses{viLock(vi, VI_EXCLUSIVE_LOCK, 100, VI_NULL, VI_NULL),
                                           scripted.session.write("Q\n"), scripted.session.read().status, viUnlock(vi)};
            return statuses;
        };
        const auto first = runOnce();
        EXPECT_EQ(first, (std::vector<ViStatus>{VI_SUCCESS, VI_SUCCESS, VI_SUCCESS_TERM_CHAR, VI_SUCCESS}));
        // The first run consumed "kept\n", so the second run needs its own reply.
        scripted.script->queueReply("again\n");
        scripted.script->clearLog();
        runOnce();
        const auto calls = scripted.script->calls();
        // All four calls are logged even when one fails, and a failed lock does not stop the
        // write, read and unlock that follow it.
        ASSERT_EQ(calls.size(), 4u);
        for (const auto &call : calls) {
            if (call.op == row.op) {
                EXPECT_EQ(call.status, row.injected);
            }
        }
        if (row.op == Op::Write) {
            // clearLog also empties the write record, so an empty record here means the failed
            // write put nothing on the wire.
            EXPECT_EQ(scripted.script->writes(), std::vector<std::string>{});
        }
        if (row.op == Op::Read) {
            // The failed read consumed nothing, so a further read still finds "again\n".
            EXPECT_EQ(scripted.session.read().bytes, "again\n") << "the reply stays queued";
        }
    }
}

// Raw VISA calls are used here so that no Session destructor closes `vi` a second time.
TEST(ScriptedSeam, AnInjectedCloseFailureKeepsTheSessionUntilItsManagerCloses) {
    visa_seam::installScripted("GPIB::9::INSTR")->failAt(Op::Close, 1, VI_ERROR_CLOSING_FAILED);
    ViSession rm = VI_NULL, vi = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, "GPIB::9::INSTR", VI_NULL, 0, &vi), VI_SUCCESS);
    EXPECT_EQ(viClose(vi), VI_ERROR_CLOSING_FAILED);
    ViSession owner = VI_NULL;
    // After the failed close, `vi` still answers and still reports `rm` as its owner.
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RM_SESSION, &owner), VI_SUCCESS);
    EXPECT_EQ(owner, rm);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    // Closing the manager closed `vi` with it.
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RM_SESSION, &owner), VI_ERROR_INV_OBJECT);
    visa_seam::removeScripted("GPIB::9::INSTR");
}

TEST(ScriptedSeam, OpenFailuresAndTheCallLog) {
    auto script = visa_seam::installScripted("ASRL3::INSTR");
    // Only the first open fails. The second Session opens normally.
    script->failAt(Op::Open, 1, VI_ERROR_RSRC_BUSY);
    ResourceManager rm;
    {
        Session refused(rm, "ASRL3::INSTR");
        EXPECT_EQ(refused.openStatus(), VI_ERROR_RSRC_BUSY);
        // A refused open leaves no handle, and the expected log holds only one Close, which comes
        // from the opened session's destructor.
        EXPECT_EQ(refused.handle(), static_cast<ViSession>(VI_NULL));
    }
    {
        Session opened(rm, "ASRL3::INSTR");
        ASSERT_EQ(opened.openStatus(), VI_SUCCESS);
        opened.set(VI_ATTR_ASRL_BAUD, 19200);
        opened.set(VI_ATTR_TERMCHAR, 13);
        script->queueReply("ok\r");
        opened.write("Q");
        opened.read();
    }
    std::vector<std::pair<Op, ViStatus>> log;
    for (const auto &call : script->calls()) log.emplace_back(call.op, call.status);
    const std::vector<std::pair<Op, ViStatus>> expected{{Op::Open, VI_ERROR_RSRC_BUSY},
                                                        {Op::Open, VI_SUCCESS},
                                                        {Op::Write, VI_SUCCESS},
                                                        {Op::Read, VI_SUCCESS_TERM_CHAR},
                                                        {Op::Close, VI_SUCCESS}};
    EXPECT_EQ(log, expected);
    // Entry 3 is the Read, and it records the bytes it delivered.
    EXPECT_EQ(script->calls()[3].bytes, "ok\r");
    const std::vector<std::pair<ViAttr, ViAttrState>> attributes{{VI_ATTR_ASRL_BAUD, 19200}, {VI_ATTR_TERMCHAR, 13}};
    // Only the attributes the test set are recorded, in the order they were set.
    EXPECT_EQ(script->attributesSet(), attributes);
    visa_seam::removeScripted("ASRL3::INSTR");
}

TEST(ScriptedSeam, ResourceManagerFailureIsInjectedOnce) {
    visa_seam::failNextOpenDefaultRM(VI_ERROR_SYSTEM_ERROR);
    // Nonzero start value, so the test can see the failing call reset it to VI_NULL.
    ViSession rm = 99;
    EXPECT_EQ(viOpenDefaultRM(&rm), VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(rm, static_cast<ViSession>(VI_NULL));
    // The injected failure is used up, so the next open succeeds.
    EXPECT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

TEST(ScriptedSeam, ARemovedScriptNoLongerAnswers) {
    visa_seam::installScripted("scripted only");
    ResourceManager rm;
    // Each temporary Session closes at the end of its full-expression.
    EXPECT_EQ(Session(rm, "scripted only").openStatus(), VI_SUCCESS);
    visa_seam::removeAllScripted();
    // With the script gone, the name is parsed as a real resource and rejected.
    EXPECT_EQ(Session(rm, "scripted only").openStatus(), VI_ERROR_INV_RSRC_NAME);
}

}  // namespace
