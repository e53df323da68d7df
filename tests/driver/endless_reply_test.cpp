// A reply that never ends, from a peer on a real TCP connection: the driver
// stops dropping its rest once one session time-out has passed, returns the
// time-out, and the next query goes out on a new connection and gets its
// own reply.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>

#include "KORVATEP.h"
#include "loopback_peer.h"

namespace {

TEST(EndlessReply, TheDiscardEndsWithinTheTimeOutAndTheLinkIsReestablished) {
    std::atomic<int> connections{0};
    LoopbackPeer peer([&](PeerConnection &connection) {
        const std::string query = connection.readUntil('\n');
        if (++connections == 1) {
            // A number, then bytes without end, until the client hangs up
            // (or 10 s pass).
            const std::string chunk = "1.5" + std::string(509, '#');
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < giveUp &&
                   ::send(connection.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            }
            return;
        }
        connection.send("2.5\n");
        connection.readUntil('\n');
    });
    ViSession session = VI_NULL;
    ASSERT_EQ(KORVATEP_init(peer.resource().c_str(), VI_FALSE, VI_FALSE, &session), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
    ViReal64 volts = -1;
    EXPECT_EQ(KORVATEP_OutputVoltQuery(session, "1", &volts), VI_ERROR_TMO);
    EXPECT_EQ(volts, -1.0) << "nothing is converted from a reply that did not end";
    EXPECT_EQ(KORVATEP_OutputVoltQuery(session, "1", &volts), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(volts, 2.5);
    EXPECT_EQ(peer.connectionsAccepted(), 2);
    ViUInt32 timeoutMs = 0;
    viGetAttribute(session, VI_ATTR_TMO_VALUE, &timeoutMs);
    EXPECT_EQ(timeoutMs, 300u) << "the session time-out is the caller's again";
    EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
}

}  // namespace
