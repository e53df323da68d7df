// One connection's bytes in and reply bytes out, with the line bound and the
// fault options, without sockets.
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "sim_core_fixture.h"

namespace {

using Replies = std::vector<std::string>;

class SessionTest : public ChainTest {
protected:
    sim::FaultOptions faults;
    // Builds a session on the fixture's chain with the current faults, so each test sets faults
    // before calling this. The default terminator ends replies with a line feed.
    sim::Session session(const char *terminator = "\n") {
        return sim::Session(chain, faults, terminator, nullptr, "test");
    }
};

TEST_F(SessionTest, LinesEndWithLineFeedOrCarriageReturn) {
    sim::Session tcp = session();
    // CR LF, LF and CR each end a line, and a CR LF pair ends only one line.
    EXPECT_EQ(tcp.receive("*IDN1?\r\n*IDN2?\n*IDN1?\r"),
              (Replies{"Balmique, VQX33-33, SN123456, 2.50, 1.2\n", "Balmique, VQX8-125, SN987654, 2.50, 1.2\n",
                       "Balmique, VQX33-33, SN123456, 2.50, 1.2\n"}));
}

TEST_F(SessionTest, SerialRepliesEndWithCarriageReturn) {
    sim::Session serial = session("\r");
    // The setting gives no reply; only the query's reply comes back, ended by the serial
    // terminator.
    EXPECT_EQ(serial.receive("SOURCE1:VOLTAGE 5.000000\rSOURCE1:VOLTAGE?\r"), (Replies{"5.000\r"}));
}

TEST_F(SessionTest, LinesArriveInPieces) {
    sim::Session tcp = session();
    // A partial line is held until a terminator arrives, even when the break falls inside a
    // header.
    EXPECT_EQ(tcp.receive("SOURCE1:VOL"), Replies{});
    EXPECT_EQ(tcp.receive("TAGE 3;VOLT"), Replies{});
    EXPECT_EQ(tcp.receive("AGE?\r"), (Replies{"3.000\n"}));
    EXPECT_EQ(tcp.receive("\n\n\r\n"), Replies{});  // empty lines are no commands
    EXPECT_EQ(nextError(), 0);
}

TEST_F(SessionTest, OverlongLineIsDiscardedWithAnError) {
    sim::Session tcp = session();
    const std::string longCommand = "SOURCE1:VOLTAGE " + std::string(5000, '1');
    // The line of 5016 characters is over the bound, so it is not run. The voltage stays 0.000 and
    // one -363 error is queued.
    EXPECT_EQ(tcp.receive(longCommand + "\n"), Replies{});
    EXPECT_EQ(tcp.receive("SOURCE1:VOLTAGE?\n"), (Replies{"0.000\n"}));
    EXPECT_EQ(nextError(), -363);
    EXPECT_EQ(nextError(), 0);
}

TEST_F(SessionTest, OverlongQueryStillGetsItsOneReplyLine) {
    sim::Session tcp = session();
    // The over-long line is a query, so it still gets one reply line, an empty one, which keeps
    // replies in step with queries. The next line is answered normally.
    EXPECT_EQ(tcp.receive("*IDN1" + std::string(8000, ' ') + "?\n*IDN2?\n"),
              (Replies{"\n", "Balmique, VQX8-125, SN987654, 2.50, 1.2\n"}));
    EXPECT_EQ(nextError(), -363);
}

TEST_F(SessionTest, LineAtTheBoundIsKept) {
    sim::Session tcp = session();
    std::string line = "SOURCE1:VOLTAGE 4";
    // Padded to longestLine − 1 characters, then the ';' makes the line exactly longestLine long,
    // not counting its terminator, and it is still run.
    line.resize(sim::LineFramer::longestLine - 1, ' ');
    line += ';';
    EXPECT_EQ(tcp.receive(line + "\nSOURCE1:VOLTAGE?\n"), (Replies{"4.000\n"}));
    EXPECT_EQ(nextError(), 0);
}

TEST_F(SessionTest, NeverAnsweredQueryGetsNoReplyButActs) {
    // The patterns match regardless of case, header form and unit number. Thus measure1:voltage?
    // and MEAS2:VOLT? match MEAS:VOLT?, and *IDN2? matches *idn?. Only SOUR1:VOLT? is answered,
    // and the -113 from FOO shows the last line still ran.
    faults.neverAnswer = {"MEAS:VOLT?", "*idn?"};
    sim::Session tcp = session();
    EXPECT_EQ(tcp.receive("measure1:voltage?\n*IDN2?\nSOUR1:VOLT?\nFOO;MEAS2:VOLT?\n"), (Replies{"0.000\n"}));
    EXPECT_EQ(nextError(), -113);
}

TEST_F(SessionTest, GarbageReplacesEveryNthReply) {
    // Every second reply is replaced. Reply 2 of 3 holds a NUL byte and none of the real text, yet
    // still ends with the terminator.
    faults.garbageEvery = 2;
    sim::Session tcp = session();
    const Replies replies = tcp.receive("*IDN1?\n*IDN1?\n*IDN1?\n");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "Balmique, VQX33-33, SN123456, 2.50, 1.2\n");
    EXPECT_EQ(replies[2], replies[0]);
    EXPECT_NE(replies[1].find('\0'), std::string::npos);
    EXPECT_EQ(replies[1].find("Balmique"), std::string::npos);
    EXPECT_EQ(replies[1].back(), '\n');
}

TEST_F(SessionTest, OverlongReplyIsPaddedPastTheClientsBuffer) {
    // The reply is padded to 300 bytes before the terminator, 301 in all: the real reply first,
    // then ';' and '#' filler.
    faults.overlongReply = 300;
    sim::Session tcp = session();
    const Replies replies = tcp.receive("SOURCE1:VOLTAGE?\n");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), 301u);
    EXPECT_EQ(replies[0].rfind("0.000;###", 0), 0u);
    EXPECT_EQ(replies[0].back(), '\n');
}

TEST_F(SessionTest, CloseAfterNLinesStopsReading) {
    // After two lines the session asks to close and runs nothing more. The third line, in the same
    // receive, is not run, so the voltage stays 1.
    faults.closeAfter = 2;
    sim::Session tcp = session();
    EXPECT_FALSE(tcp.closeRequested());
    EXPECT_EQ(tcp.receive("*IDN1?\nSOURCE1:VOLTAGE 1\nSOURCE1:VOLTAGE 2\n"),
              (Replies{"Balmique, VQX33-33, SN123456, 2.50, 1.2\n"}));
    EXPECT_TRUE(tcp.closeRequested());
    EXPECT_EQ(tcp.receive("SOURCE1:VOLTAGE?\n"), Replies{});
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?"), "1.000");  // the third line was never run
}

TEST_F(SessionTest, SessionsShareTheOneChain) {
    sim::Session first = session();
    sim::Session second = session();
    // Both sessions act on the one fixture chain, so a setting made through one is read through
    // the other.
    first.receive("SOURCE2:VOLTAGE 6\n");
    EXPECT_EQ(second.receive("SOURCE2:VOLTAGE?\n"), (Replies{"6.000\n"}));
}

TEST_F(SessionTest, TraceShowsCommandsAndReplies) {
    std::vector<std::string> lines;
    // The trace gets a fixed clock text and a sink that collects the finished lines.
    sim::Trace trace([] { return std::string("14:03:07.412"); }, [&](std::string line) { lines.push_back(line); });
    sim::Session tcp(chain, faults, "\n", &trace, "tcp#9");
    tcp.receive("*IDN2?\nSYST:NET:DESC \"a\x01\xff\"\n");
    // Commands are marked '>' and replies '<', after the time and the session name. The setting
    // has no reply line, and the bytes outside printable ASCII are shown as a backslash, x and two
    // upper-case hex digits.
    EXPECT_EQ(lines, (std::vector<std::string>{"14:03:07.412 tcp#9 > *IDN2?\n",
                                               "14:03:07.412 tcp#9 < Balmique, VQX8-125, SN987654, 2.50, 1.2\n",
                                               "14:03:07.412 tcp#9 > SYST:NET:DESC \"a\\x01\\xFF\"\n"}));
}

}  // namespace
