// The LAN raw socket backend against a real listening peer on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "extra_line.h"
#include "loopback_peer.h"
#include "signal_storm.h"
#include "visa_session.h"

namespace {

constexpr ViUInt32 kShortTimeoutMs = 200;     // for cases that end in a time-out
constexpr ViUInt32 kPatientTimeoutMs = 5000;  // for cases that must not

// A session set up as the driver sets up a LAN session, with a time-out
// that suits the case.
struct LanClient {
    explicit LanClient(const std::string &resource, ViUInt32 timeoutMs = kShortTimeoutMs) : session(rm, resource) {
        EXPECT_EQ(session.openStatus(), VI_SUCCESS);
        session.set(VI_ATTR_TMO_VALUE, timeoutMs);
        session.set(VI_ATTR_TERMCHAR_EN, VI_TRUE);
    }
    ResourceManager rm;
    Session session;
};

// Gives the client a moment to take in the first part alone, so that the
// parts arrive as separate segments (the outcome must not depend on it).
void pauseBetweenSegments() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(TcpSocket, ExactBytesBothWays) {
    std::string received;
    LoopbackPeer peer([&](PeerConnection &connection) {
        received = connection.readUntil('\n');
        connection.send("Balmique,VQX33-33,SN1,2.50\n");
        connection.readUntil('\n');
    });
    LanClient lan(peer.resource());
    Session &session = lan.session;
    EXPECT_EQ(session.write("*IDN1?\r\n"), VI_SUCCESS);
    const auto reply = session.read();
    EXPECT_EQ(reply.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(reply.bytes, "Balmique,VQX33-33,SN1,2.50\n");
    session.write("done\n");
    session.close();
    EXPECT_EQ(received, "*IDN1?\r\n");
}

TEST(TcpSocket, AReplySplitOverSegmentsIsOneRead) {
    LoopbackPeer peer([](PeerConnection &connection) {
        connection.readUntil('\n');
        for (const char *part : {"12.", "50", "0000\n"}) {
            connection.send(part);
            pauseBetweenSegments();
        }
        connection.readUntil('\n');
    });
    LanClient lan(peer.resource(), kPatientTimeoutMs);
    Session &session = lan.session;
    session.write("MEASURE1:VOLTAGE?\r\n");
    const auto reply = session.read();
    EXPECT_EQ(reply.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(reply.bytes, "12.500000\n");
}

// A reply with a second line behind it, sent for no query, is refused: the
// next query goes out on a new connection, and every query after it gets
// its own reply.
TEST(TcpSocket, AReplyWithALineBehindItIsRefusedAndEveryLaterQueryGetsItsOwn) {
    LoopbackPeer peer([](PeerConnection &connection) {
        for (std::string query; !(query = connection.readUntil('\n')).empty() && query.back() == '\n';)
            connection.send(extra_line::answer(query.substr(0, query.size() - 1), '\n'));
    });
    LanClient lan(peer.resource(), kPatientTimeoutMs);
    constexpr int calls = 100000;
    const extra_line::Tally tally = extra_line::queryAll(lan.session, calls, "\n", '\n');
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.lastFailed, extra_line::kExtraLineAt);
    EXPECT_EQ(tally.answered, calls - 1);
    EXPECT_EQ(peer.connectionsAccepted(), 2);
}

TEST(TcpSocket, AReplyLongerThanTheCountComesInCountSizedReads) {
    const std::string body(300, 'v');
    LoopbackPeer peer([&](PeerConnection &connection) {
        connection.readUntil('\n');
        connection.send(body + "\n");
        connection.readUntil('\n');
    });
    LanClient lan(peer.resource());
    Session &session = lan.session;
    session.write("Q\n");
    std::string all;
    std::vector<ViStatus> statuses;
    for (int i = 0; i < 3; ++i) {
        const auto part = session.read(128);
        statuses.push_back(part.status);
        all += part.bytes;
    }
    EXPECT_EQ(statuses, (std::vector<ViStatus>{VI_SUCCESS_MAX_CNT, VI_SUCCESS_MAX_CNT, VI_SUCCESS_TERM_CHAR}));
    EXPECT_EQ(all, body + "\n");
    session.write("bye\n");
}

// One thread waits, bounded, until another has reached a point.
class Signal {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return set_; });
    }
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// After a time-out the session is out of step: the next write goes out on a
// new connection, so the first one's late reply reaches nobody.
TEST(TcpSocket, AfterATimeOutTheNextCommandGoesOutOnANewConnection) {
    Signal timedOut;
    std::atomic<int> connections{0};
    std::string firstConnectionGotLater = "?";
    std::optional<LoopbackPeer> peer;
    peer.emplace([&](PeerConnection &connection) {
        if (++connections == 1) {
            connection.readUntil('\n');
            timedOut.wait();
            connection.send("late\n");
            firstConnectionGotLater = connection.readUntil('\n');  // until the client closes it
            return;
        }
        const std::string query = connection.readUntil('\n');
        connection.send("fresh reply to " + query);
        connection.readUntil('\n');
    });
    LanClient lan(peer->resource());
    Session &session = lan.session;
    session.write("first\n");
    EXPECT_EQ(session.read().status, VI_ERROR_TMO);
    timedOut.set();
    session.set(VI_ATTR_TMO_VALUE, kPatientTimeoutMs);
    EXPECT_EQ(session.write("second\n"), VI_SUCCESS);
    EXPECT_EQ(session.read().bytes, "fresh reply to second\n");
    EXPECT_EQ(peer->connectionsAccepted(), 2);
    session.close();
    peer.reset();  // its conversations have ended
    EXPECT_EQ(firstConnectionGotLater, "");
}

// A read may be repeated after a time-out: only a new command re-establishes.
TEST(TcpSocket, ReadingAgainAfterATimeOutStillTakesTheLateReply) {
    Signal timedOut;
    LoopbackPeer peer([&](PeerConnection &connection) {
        connection.readUntil('\n');
        timedOut.wait();
        connection.send("late\n");
        connection.readUntil('\n');
    });
    LanClient lan(peer.resource());
    Session &session = lan.session;
    session.write("query\n");
    EXPECT_EQ(session.read().status, VI_ERROR_TMO);
    timedOut.set();
    session.set(VI_ATTR_TMO_VALUE, kPatientTimeoutMs);
    EXPECT_EQ(session.read().bytes, "late\n");
    EXPECT_EQ(peer.connectionsAccepted(), 1);
    session.write("bye\n");
}

// A read ends when its time-out, counted from its start, is spent: no
// sooner; not a whole time-out later when part of the reply came in
// between; not at a longer time-out used before. The instrument answers
// "answer" at once, "part" with part of a reply after 800 ms, and nothing
// else at all.
TEST(TcpSocket, AReadEndsWhenItsTimeOutIsSpent) {
    using namespace std::chrono_literals;
    struct Case {
        const char *what;
        ViUInt32 earlierTimeoutMs;  // for a query answered before, 0 for none
        ViUInt32 timeoutMs;
        const char *command;
        const char *bytes;  // what the read delivers
        std::chrono::milliseconds notLaterThan;
    };
    const Case cases[] = {
        {"a silent instrument", 0, 300, "silent\n", "", 1300ms},
        {"part of the reply, then silence", 0, 1200, "part\n", "12.", 1900ms},
        {"a time-out lowered after a longer one", 5000, 300, "silent\n", "", 1300ms},
        {"a time-out raised after a shorter one", 100, 700, "silent\n", "", 1700ms},
        {"an immediate time-out", 0, VI_TMO_IMMEDIATE, "silent\n", "", 1000ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPeer peer([](PeerConnection &connection) {
            for (std::string line; !(line = connection.readUntil('\n')).empty();) {
                if (line == "answer\n") connection.send("1.0\n");
                if (line == "part\n") {
                    std::this_thread::sleep_for(800ms);
                    connection.send("12.");
                }
            }
        });
        LanClient lan(peer.resource(), kPatientTimeoutMs);
        Session &session = lan.session;
        if (c.earlierTimeoutMs != 0) {
            session.set(VI_ATTR_TMO_VALUE, c.earlierTimeoutMs);
            session.write("answer\n");
            EXPECT_EQ(session.read().bytes, "1.0\n");
        }
        session.set(VI_ATTR_TMO_VALUE, c.timeoutMs);
        session.write(c.command);
        const auto start = std::chrono::steady_clock::now();
        const auto reply = session.read();
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply.status, VI_ERROR_TMO);
        EXPECT_EQ(reply.bytes, c.bytes);
        EXPECT_GE(waited, std::chrono::milliseconds(c.timeoutMs));
        EXPECT_LE(waited, c.notLaterThan);
        session.close();
    }
}

// Signals while a read waits, with and without SA_RESTART, neither end it
// early nor keep it from ending at its time-out.
TEST(TcpSocket, SignalsWhileAReadWaitsLeaveItsTimeOutAsItIs) {
    using namespace std::chrono_literals;
    for (const int flags : {0, SA_RESTART}) {
        SCOPED_TRACE(flags);
        LoopbackPeer peer([](PeerConnection &connection) { connection.readUntil('\n'); });
        LanClient lan(peer.resource(), 600);
        const auto start = std::chrono::steady_clock::now();
        ViStatus status = VI_SUCCESS;
        {
            SignalStorm storm(pthread_self(), flags, 20ms, 4s);
            status = lan.session.read().status;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(status, VI_ERROR_TMO);
        EXPECT_GE(waited, 600ms);
        EXPECT_LE(waited, 1600ms);
        lan.session.write("bye\n");
    }
}

TEST(TcpSocket, APeerClosingMidReplyGivesConnectionLostWithWhatCame) {
    LoopbackPeer peer([](PeerConnection &connection) {
        connection.readUntil('\n');
        connection.send("12.5");  // no terminator, then FIN
    });
    LanClient lan(peer.resource(), kPatientTimeoutMs);
    Session &session = lan.session;
    session.write("Q\n");
    const auto partial = session.read();
    EXPECT_EQ(partial.status, VI_ERROR_CONN_LOST);
    EXPECT_EQ(partial.bytes, "12.5");
    // The instrument listens again: the next command reaches it on a new
    // connection.
    EXPECT_EQ(session.write("again\n"), VI_SUCCESS);
    EXPECT_EQ(session.read().bytes, "12.5");
    EXPECT_EQ(peer.connectionsAccepted(), 2);
}

TEST(TcpSocket, WritingToAConnectionThePeerClosedIsAStatusNotSIGPIPE) {
    Signal clientRead, peerGone;
    LoopbackPeer peer([&](PeerConnection &connection) {
        connection.readUntil('\n');
        connection.send("bye\n");
        clientRead.wait();
        connection.reset();
        peerGone.set();
    });
    LanClient lan(peer.resource(), kPatientTimeoutMs);
    Session &session = lan.session;
    session.write("Q\n");
    EXPECT_EQ(session.read().bytes, "bye\n");
    clientRead.set();
    peerGone.wait();
    ViStatus status = VI_SUCCESS;
    for (int attempt = 0; attempt < 20 && status >= 0; ++attempt) status = session.write("more\n");
    EXPECT_TRUE(status == VI_ERROR_CONN_LOST || status == VI_ERROR_IO) << std::hex << status;
}

TEST(TcpSocket, APeerResettingGivesConnectionLost) {
    LoopbackPeer peer([](PeerConnection &connection) {
        connection.readUntil('\n');
        connection.reset();
    });
    LanClient lan(peer.resource(), kPatientTimeoutMs);
    Session &session = lan.session;
    session.write("Q\n");
    EXPECT_EQ(session.read().status, VI_ERROR_CONN_LOST);
}

TEST(TcpSocket, IPv6LoopbackInBracketsAndBare) {
    LoopbackPeer peer(
        [](PeerConnection &connection) {
            connection.send(connection.readUntil('\n'));
            connection.readUntil('\n');
        },
        AF_INET6);
    if (!peer.listening()) GTEST_SKIP() << "no IPv6 loopback here";
    const std::string port = std::to_string(peer.port());
    for (const std::string &name : {"TCPIP::[::1]::" + port + "::SOCKET", "TCPIP0::::1::" + port + "::SOCKET"}) {
        SCOPED_TRACE(name);
        LanClient lan(name, kPatientTimeoutMs);
        Session &session = lan.session;
        session.write("echo\n");
        EXPECT_EQ(session.read().bytes, "echo\n");
        session.write("bye\n");
    }
}

TEST(TcpSocket, AHostNameAndLowerCaseKeywordsReachThePeer) {
    LoopbackPeer peer([](PeerConnection &connection) {
        connection.send(connection.readUntil('\n'));
        connection.readUntil('\n');
    });
    LanClient lan("tcpip0::localhost::" + std::to_string(peer.port()) + "::socket", kPatientTimeoutMs);
    lan.session.write("echo\n");
    EXPECT_EQ(lan.session.read().bytes, "echo\n");
    lan.session.write("bye\n");
}

TEST(TcpSocket, NothingListeningIsResourceNotFound) {
    std::uint16_t closedPort;
    {
        LoopbackPeer probe([](PeerConnection &) {});
        closedPort = probe.port();
    }
    ResourceManager rm;
    Session session(rm, "TCPIP::127.0.0.1::" + std::to_string(closedPort) + "::SOCKET", 1000);
    EXPECT_EQ(session.openStatus(), VI_ERROR_RSRC_NFOUND);
}

TEST(TcpSocket, TwoSessionsOnOneInstrumentShareItsLock) {
    LoopbackPeer peer([](PeerConnection &connection) { connection.readUntil('\n'); });
    LanClient first(peer.resource()), second(peer.resource());
    const Session &owner = first.session, &other = second.session;
    ASSERT_EQ(viLock(owner.handle(), VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(other.write("x\n"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viLock(other.handle(), VI_EXCLUSIVE_LOCK, 50, VI_NULL, VI_NULL), VI_ERROR_TMO);
    EXPECT_EQ(viUnlock(owner.handle()), VI_SUCCESS);
    EXPECT_EQ(other.write("x\n"), VI_SUCCESS);
    owner.write("x\n");
}

}  // namespace
