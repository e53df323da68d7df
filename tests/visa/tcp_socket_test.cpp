// The LAN raw socket backend against a real listening peer on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "loopback_peer.h"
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

TEST(TcpSocket, TwoRepliesInOneSegmentAreTwoReadsAndTheSecondNeedsNoPeer) {
    LoopbackPeer peer([](PeerConnection &connection) {
        connection.readUntil('\n');
        connection.send("1\n2\n");
    });  // ... and the peer hangs up right after
    LanClient lan(peer.resource());
    Session &session = lan.session;
    session.write("Q\n");
    const auto first = session.read();
    const auto second = session.read();
    EXPECT_EQ(first.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(first.bytes, "1\n");
    EXPECT_EQ(second.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(second.bytes, "2\n");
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
