// The serial backend on a real pseudo-terminal: the test holds the master
// side and plays the instrument.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "extra_line.h"
#include "signal_storm.h"
#include "visa_session.h"

namespace {

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slavePath_ = ptsname(master_);
    }
    ~PseudoTerminal() { hangUp(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool ready() const { return !slavePath_.empty(); }
    // The instrument side goes away.
    void hangUp() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    std::string resource() const { return "ASRL" + slavePath_ + "::INSTR"; }
    int master() const { return master_; }

    void send(const std::string &bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the session wrote, up to and including `end` (at most 5 s).
    std::string receiveUntil(char end) const {
        std::string got;
        while (got.empty() || got.back() != end) {
            pollfd entry{master_, POLLIN, 0};
            if (poll(&entry, 1, 5000) <= 0) break;
            char byte;
            if (read(master_, &byte, 1) != 1) break;
            got.push_back(byte);
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

class SerialPort : public ::testing::Test {
protected:
    void SetUp() override {
        if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminals here";
    }
    // Writes ended by a carriage return, as the instrument driver sets a
    // serial session up, with a short time-out.
    static void prepareForCarriageReturns(const Session &session) {
        ASSERT_EQ(session.openStatus(), VI_SUCCESS);
        EXPECT_EQ(session.set(VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
        EXPECT_EQ(session.set(VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
        EXPECT_EQ(session.set(VI_ATTR_TERMCHAR, '\r'), VI_SUCCESS);
    }

    PseudoTerminal terminal;
    ResourceManager rm;
};

TEST_F(SerialPort, WritesGainTheTerminationCharacterAndReadsEndAtIt) {
    Session session(rm, terminal.resource());
    prepareForCarriageReturns(session);
    EXPECT_EQ(session.write("*IDN1?"), VI_SUCCESS);
    EXPECT_EQ(terminal.receiveUntil('\r'), "*IDN1?\r");
    terminal.send("Balmique,VQX,SN1,2.50\r");
    const auto reply = session.read();
    EXPECT_EQ(reply.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(reply.bytes, "Balmique,VQX,SN1,2.50\r");
}

TEST_F(SerialPort, ASilentInstrumentGivesATimeOut) {
    Session session(rm, terminal.resource());
    prepareForCarriageReturns(session);
    terminal.send("no terminator");
    const auto reply = session.read();
    EXPECT_EQ(reply.status, VI_ERROR_TMO);
    EXPECT_EQ(reply.bytes, "no terminator");
}

// A read ends when its time-out, counted from its start, is spent: no
// sooner; not a whole time-out later when part of the reply came in
// between; not at a longer time-out used before; whatever the time-out's
// last digits.
TEST_F(SerialPort, AReadEndsWhenItsTimeOutIsSpent) {
    using namespace std::chrono_literals;
    struct Case {
        const char *what;
        ViUInt32 earlierTimeoutMs;  // for a query answered before, 0 for none
        ViUInt32 timeoutMs;
        std::chrono::milliseconds partAfter;  // part of a reply comes then; 0 for none
        const char *bytes;                    // what the read delivers
        std::chrono::milliseconds notLaterThan;
    };
    const Case cases[] = {
        {"a silent instrument", 0, 300, 0ms, "", 1300ms},
        {"a time-out of 250 ms", 0, 250, 0ms, "", 1250ms},
        {"part of the reply, then silence", 0, 1200, 800ms, "12.", 1900ms},
        {"a time-out lowered after a longer one", 5000, 300, 0ms, "", 1300ms},
        {"a time-out raised after a shorter one", 100, 700, 0ms, "", 1700ms},
        {"an immediate time-out", 0, VI_TMO_IMMEDIATE, 0ms, "", 1000ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PseudoTerminal instrument;
        Session session(rm, instrument.resource());
        prepareForCarriageReturns(session);
        if (c.earlierTimeoutMs != 0) {
            session.set(VI_ATTR_TMO_VALUE, c.earlierTimeoutMs);
            instrument.send("1.0\r");
            EXPECT_EQ(session.read().bytes, "1.0\r");
        }
        session.set(VI_ATTR_TMO_VALUE, c.timeoutMs);
        std::thread part;
        if (c.partAfter != 0ms) {
            part = std::thread([&] {
                std::this_thread::sleep_for(c.partAfter);
                instrument.send("12.");
            });
        }
        const auto start = std::chrono::steady_clock::now();
        const auto reply = session.read();
        const auto waited = std::chrono::steady_clock::now() - start;
        if (part.joinable()) part.join();
        EXPECT_EQ(reply.status, VI_ERROR_TMO);
        EXPECT_EQ(reply.bytes, c.bytes);
        EXPECT_GE(waited, std::chrono::milliseconds(c.timeoutMs));
        EXPECT_LE(waited, c.notLaterThan);
    }
}

// Signals while a read waits, with and without SA_RESTART, neither end it
// early nor keep it from ending at its time-out.
TEST_F(SerialPort, SignalsWhileAReadWaitsLeaveItsTimeOutAsItIs) {
    using namespace std::chrono_literals;
    for (const int flags : {0, SA_RESTART}) {
        SCOPED_TRACE(flags);
        Session session(rm, terminal.resource());
        prepareForCarriageReturns(session);
        session.set(VI_ATTR_TMO_VALUE, 600);
        const auto start = std::chrono::steady_clock::now();
        ViStatus status = VI_SUCCESS;
        {
            SignalStorm storm(pthread_self(), flags, 20ms, 4s);
            status = session.read().status;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(status, VI_ERROR_TMO);
        EXPECT_GE(waited, 600ms);
        EXPECT_LE(waited, 1600ms);
    }
}

TEST_F(SerialPort, AWriteTheInstrumentDoesNotTakeEndsInATimeOut) {
    Session session(rm, terminal.resource());
    prepareForCarriageReturns(session);
    // Far more than a terminal holds while nobody reads the other side.
    EXPECT_EQ(session.write(std::string(1 << 20, 'x')), VI_ERROR_TMO);
}

// At once, not at the end of the time-out: before the read and while it waits.
TEST_F(SerialPort, TheInstrumentHangingUpGivesConnectionLost) {
    using namespace std::chrono_literals;
    for (const auto hangUpAfter : {0ms, 200ms}) {
        SCOPED_TRACE(hangUpAfter.count());
        PseudoTerminal instrument;
        Session session(rm, instrument.resource());
        prepareForCarriageReturns(session);
        session.set(VI_ATTR_TMO_VALUE, 1000);
        if (hangUpAfter == 0ms) instrument.hangUp();
        std::thread hangUp([&] {
            if (hangUpAfter == 0ms) return;
            std::this_thread::sleep_for(hangUpAfter);
            instrument.hangUp();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(session.read().status, VI_ERROR_CONN_LOST);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
        hangUp.join();
    }
}

TEST_F(SerialPort, LineSettingsTheTerminalCannotTakeAreRefused) {
    Session session(rm, terminal.resource());
    ASSERT_EQ(session.openStatus(), VI_SUCCESS);
    EXPECT_EQ(session.set(VI_ATTR_ASRL_BAUD, 12345), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(session.set(VI_ATTR_ASRL_BAUD, 115200), VI_SUCCESS);
    EXPECT_EQ(session.set(VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO), VI_SUCCESS);
    EXPECT_EQ(session.set(VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_XON_XOFF), VI_SUCCESS);
    ViUInt32 baud = 0;
    viGetAttribute(session.handle(), VI_ATTR_ASRL_BAUD, &baud);
    EXPECT_EQ(baud, 115200u) << "a refused value leaves the last good one";
}

TEST_F(SerialPort, ThePortIsOpenedExclusively) {
    Session first(rm, terminal.resource());
    ASSERT_EQ(first.openStatus(), VI_SUCCESS);
    EXPECT_EQ(Session(rm, terminal.resource()).openStatus(), VI_ERROR_RSRC_BUSY);
    first.close();
    EXPECT_EQ(Session(rm, terminal.resource()).openStatus(), VI_SUCCESS);
}

namespace {

// An instrument on the master side that answers "Q<n>?\r" with "<n>\r".
// At its first query it stalls for `stall`, reading nothing, until a query
// is waiting; then it answers every query it holds, back to back, and from
// there on at once.
class StallingInstrument {
public:
    StallingInstrument(const PseudoTerminal &terminal, std::chrono::milliseconds stall, bool oneWritePerReply)
        : terminal_(terminal), stall_(stall), oneWritePerReply_(oneWritePerReply), thread_([this] { run(); }) {}
    ~StallingInstrument() {
        stop_ = true;
        thread_.join();
    }
    StallingInstrument(const StallingInstrument &) = delete;
    StallingInstrument &operator=(const StallingInstrument &) = delete;

private:
    void run() {
        std::string pending;
        bool stalled = false;
        while (!stop_) {
            pollfd entry{terminal_.master(), POLLIN, 0};
            if (poll(&entry, 1, 20) > 0) {
                char bytes[256];
                const ssize_t got = read(terminal_.master(), bytes, sizeof bytes);
                if (got <= 0) return;
                pending.append(bytes, static_cast<std::size_t>(got));
            }
            if (!stalled && pending.find('\r') != std::string::npos) {
                stalled = true;
                std::this_thread::sleep_for(stall_);
                // Wakes with a query waiting for its reply, then takes in
                // what waits and answers it all.
                pollfd next{terminal_.master(), POLLIN, 0};
                poll(&next, 1, 2000);
                continue;
            }
            std::string replies;
            for (std::size_t end; (end = pending.find('\r')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string query = pending.substr(0, end);
                const std::string reply = query.substr(1, query.size() - 2) + "\r";
                if (oneWritePerReply_) {
                    terminal_.send(reply);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    replies += reply;
                }
            }
            if (!replies.empty()) terminal_.send(replies);
        }
    }

    const PseudoTerminal &terminal_;
    const std::chrono::milliseconds stall_;
    const bool oneWritePerReply_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// After an instrument stalls for longer than two time-outs and then answers
// every query it holds, no query takes another's reply: each returns its
// own value or an error, and queries soon succeed again.
TEST_F(SerialPort, AfterALongStallNoQueryTakesAnotherQuerysReply) {
    using namespace std::chrono_literals;
    for (const bool oneWritePerReply : {false, true}) {
        SCOPED_TRACE(oneWritePerReply ? "replies one write each" : "replies in one write");
        PseudoTerminal instrument;
        Session session(rm, instrument.resource());
        prepareForCarriageReturns(session);
        StallingInstrument stalling(instrument, 500ms, oneWritePerReply);
        int wrong = 0, answered = 0, lastFailed = 0;
        const int queries = 40;
        for (int n = 1; n <= queries; ++n) {
            if (session.write("Q" + std::to_string(n) + "?") < 0) {
                lastFailed = n;
                continue;
            }
            const auto reply = session.read();
            if (reply.status < 0) {
                lastFailed = n;
                continue;
            }
            ++answered;
            if (reply.bytes != std::to_string(n) + "\r") {
                ++wrong;
                ADD_FAILURE() << "query " << n << " got " << reply.bytes;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_LT(lastFailed, queries - 10) << "queries succeed again after the stall";
        EXPECT_GT(answered, 10);
    }
}

// The same for a reply with a second line behind it, sent for no query: it
// is refused, and every later query gets its own reply.
TEST_F(SerialPort, AReplyWithALineBehindItIsRefusedAndEveryLaterQueryGetsItsOwn) {
    Session session(rm, terminal.resource());
    prepareForCarriageReturns(session);
    // A hundred thousand calls on a loaded machine may meet a stall longer
    // than 200 ms; only the refused reply may fail (and it waits this long).
    session.set(VI_ATTR_TMO_VALUE, 1000);
    std::atomic<bool> stop{false};
    std::thread instrument([&] {
        std::string pending;
        while (!stop) {
            pollfd entry{terminal.master(), POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0) continue;
            char bytes[256];
            const ssize_t got = read(terminal.master(), bytes, sizeof bytes);
            if (got <= 0) return;
            pending.append(bytes, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\r')) != std::string::npos; pending.erase(0, end + 1))
                terminal.send(extra_line::answer(pending.substr(0, end), '\r'));
        }
    });
    constexpr int calls = 100000;
    const extra_line::Tally tally = extra_line::queryAll(session, calls, "", '\r');
    stop = true;
    instrument.join();
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.lastFailed, extra_line::kExtraLineAt);
    EXPECT_EQ(tally.answered, calls - 1);
}

TEST_F(SerialPort, AMissingDeviceIsResourceNotFound) {
    EXPECT_EQ(Session(rm, "ASRL/dev/qarnel-no-such-port::INSTR").openStatus(), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(Session(rm, "ASRL/dev/null::INSTR").openStatus(), VI_ERROR_RSRC_NFOUND) << "not a terminal";
}

}  // namespace
