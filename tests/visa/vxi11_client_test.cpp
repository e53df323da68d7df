// The VXI-11 backend against a scripted VXI-11 instrument on loopback: what
// goes out on the core channel for each VISA call, and the protocol's
// corners (transaction ids, END on an exact multiple of the read size, a
// time-out in the middle of a long reply, a refused link, a lost connection).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visa_qarnel.h"
#include "visa_session.h"
#include "visa_test_seam.h"
#include "vxi11.h"
#include "vxi11_peer.h"
#include "vxi11_protocol.h"

namespace {

using Fault = Vxi11Peer::Fault;

// The constructor sends the library's VXI-11 port-mapper lookups to peer_'s port, and the
// destructor routes them back with 0. peer_ is declared before rm_, so it is built first and
// outlives the manager; the destroy_link calls made at close therefore still reach it.
class Vxi11Client : public ::testing::Test {
protected:
    Vxi11Client() { visa_seam::routeVxi11PortMapper(peer_.port()); }
    ~Vxi11Client() override { visa_seam::routeVxi11PortMapper(0); }

    // A session on the peer's inst0 with this time-out, its reads ending at
    // a line feed as the driver's LAN sessions do.
    std::unique_ptr<Session> open(ViUInt32 timeoutMs = 2000, bool termcharEnds = true) {
        // Heap-allocated so that the helper can hand back a non-copyable Session; it is closed
        // when the test body releases it.
        auto session = std::make_unique<Session>(rm_, Vxi11Peer::resource());
        EXPECT_EQ(session->openStatus(), VI_SUCCESS);
        session->set(VI_ATTR_TMO_VALUE, timeoutMs);
        session->set(VI_ATTR_TERMCHAR_EN, termcharEnds ? VI_TRUE : VI_FALSE);
        return session;
    }

    // Lists the procedure numbers of the calls the peer has logged, in arrival order, for
    // comparing call sequences.
    std::vector<std::uint32_t> procedures() const {
        std::vector<std::uint32_t> order;
        for (const auto &call : peer_.calls()) order.push_back(call.procedure);
        return order;
    }

    Vxi11Peer peer_;
    ResourceManager rm_;
};

// Opening a device name sends one create_link carrying that name and no lock request. Closing
// sends one destroy_link.
TEST_F(Vxi11Client, LinksToTheNamedDeviceAndEndsEveryMessage) {
    Session session(rm_, Vxi11Peer::resource("gpib0,5"));
    ASSERT_EQ(session.openStatus(), VI_SUCCESS);
    const auto links = peer_.callsOf(create_link);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].data, "gpib0,5");
    EXPECT_EQ(links[0].flags, 0) << "no lock asked for at open";

    session.set(VI_ATTR_TMO_VALUE, 750);
    EXPECT_EQ(session.write("SOURCE1:VOLTAGE 5\r\n"), VI_SUCCESS);
    const auto writes = peer_.callsOf(device_write);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, "SOURCE1:VOLTAGE 5\r\n");
    // Every message carries END and asks to wait for the lock.
    EXPECT_EQ(writes[0].flags, vxi11::kFlagEnd | vxi11::kFlagWaitLock);
    // The session's time-out is the instrument's io and lock time-out.
    EXPECT_LE(writes[0].ioTimeoutMs, 750u);
    EXPECT_GT(writes[0].ioTimeoutMs, 500u);
    EXPECT_EQ(writes[0].lockTimeoutMs, writes[0].ioTimeoutMs);

    ViChar text[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viGetAttribute(session.handle(), VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
    // The resource name is the canonical form, with the peer's loopback host and the device name.
    EXPECT_STREQ(text, "TCPIP0::127.0.0.1::gpib0,5::INSTR");
    EXPECT_EQ(viGetAttribute(session.handle(), VI_ATTR_TCPIP_DEVICE_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "gpib0,5");
    ViUInt16 type = 0;
    EXPECT_EQ(viGetAttribute(session.handle(), VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);

    EXPECT_EQ(session.close(), VI_SUCCESS);
    EXPECT_EQ(peer_.callsOf(destroy_link).size(), 1u);
}

// The peer accepts at most 1024 bytes per call, so 2500 bytes become 1024 + 1024 + 452. Only the
// last piece sets END, so the instrument sees one message.
TEST_F(Vxi11Client, WritesLongerThanTheDeviceTakesGoInPiecesWithEndOnTheLast) {
    peer_.setMaxRecvSize(1024);
    const auto session = open();
    const std::string message(2500, 'x');
    EXPECT_EQ(session->write(message), VI_SUCCESS);
    const auto writes = peer_.callsOf(device_write);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].data.size(), 1024u);
    EXPECT_EQ(writes[1].data.size(), 1024u);
    EXPECT_EQ(writes[0].data + writes[1].data + writes[2].data, message);
    EXPECT_EQ(writes[0].flags & vxi11::kFlagEnd, 0);
    EXPECT_EQ(writes[1].flags & vxi11::kFlagEnd, 0);
    EXPECT_NE(writes[2].flags & vxi11::kFlagEnd, 0);
}

// With the termination character enabled, the read sends '\n' as termChar and a queued
// "ONE\nTWO\n" comes back as two reads. With it disabled, termChar is -1 and the whole message
// arrives in one read ending at END.
TEST_F(Vxi11Client, ReadsEndAtTheTerminationCharacterWhenAskedAndAtEndOtherwise) {
    const auto session = open(2000, true);
    peer_.queueMessage("ONE\nTWO\n");
    EXPECT_EQ(session->read().bytes, "ONE\n");
    auto reads = peer_.callsOf(device_read);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].termChar, '\n');
    EXPECT_EQ(session->read().bytes, "TWO\n");

    session->set(VI_ATTR_TERMCHAR_EN, VI_FALSE);
    peer_.queueMessage("A\nB\n");
    const auto whole = session->read();
    EXPECT_EQ(whole.status, VI_SUCCESS);
    EXPECT_EQ(whole.bytes, "A\nB\n");
    reads = peer_.callsOf(device_read);
    EXPECT_EQ(reads.back().termChar, -1);
}

// A reply that fills its last piece exactly still ends there, whether the
// instrument says END with that piece or in an empty one after it.
TEST_F(Vxi11Client, EndIsKeptWhenAReplyIsAnExactMultipleOfTheReadSize) {
    // A short probe reveals the size the library asks for per device_read; the cases below build
    // their messages as whole multiples of it.
    const auto session = open(2000, false);
    peer_.queueMessage("probe");
    ASSERT_EQ(session->read().bytes, "probe");
    const std::uint32_t piece = peer_.callsOf(device_read).back().requestSize;
    ASSERT_GT(piece, 0u);

    struct Case {
        const char *what;
        std::uint32_t pieces;
        bool endInEmptyPiece;
        ViUInt32 count;  // 0: exactly the message's length
    };
    // A count of 0 stands for the message's exact length. The other counts leave room, so only END
    // can stop the read.
    const Case cases[] = {
        {"one piece, read exactly", 1, false, 0},
        {"one piece, read with room to spare", 1, false, 3 * piece},
        {"one piece, END alone after it", 1, true, 3 * piece},
        {"two pieces, read exactly", 2, false, 0},
        {"two pieces, END alone after them", 2, true, 3 * piece},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        peer_.setEndInEmptyPiece(c.endInEmptyPiece);
        peer_.clearLog();
        std::string message(c.pieces * piece, 'v');
        // The last byte differs from the rest so that a lost or misplaced final byte shows in the
        // comparison.
        message.back() = 'e';
        peer_.queueMessage(message);
        const auto reply = session->read(c.count ? c.count : static_cast<ViUInt32>(message.size()));
        EXPECT_EQ(reply.status, VI_SUCCESS);
        EXPECT_EQ(reply.bytes, message);
        // No read more than the message takes, none left waiting.
        EXPECT_EQ(peer_.callsOf(device_read).size(), c.pieces + (c.endInEmptyPiece ? 1 : 0));
    }
}

// The time-out bounds the whole read: the pieces after the first get what
// is left of it, and a piece that does not come ends the read with the
// bytes that came before it.
TEST_F(Vxi11Client, ATimeOutInTheMiddleOfALongReplyEndsTheReadWithinItsTimeOut) {
    // With a 1500 ms time-out, the first piece comes after 400 ms and the second never comes. The
    // read ends with VI_ERROR_TMO and one piece of bytes. The second call's io time-out is at most
    // 1100 ms, because the pieces share a single budget.
    const auto session = open(1500, false);
    peer_.queueMessage("probe");
    ASSERT_EQ(session->read().bytes, "probe");
    const std::uint32_t piece = peer_.callsOf(device_read).back().requestSize;
    peer_.clearLog();

    peer_.queueMessage(std::string(2 * piece, 'w'));
    peer_.faultNext(device_read, Fault{.delay = std::chrono::milliseconds(400)});
    peer_.faultNext(device_read, Fault{.waitIoTimeout = true});
    const auto reply = session->read(3 * piece);
    EXPECT_EQ(reply.status, VI_ERROR_TMO);
    EXPECT_EQ(reply.bytes, std::string(piece, 'w'));
    const auto reads = peer_.callsOf(device_read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_LE(reads[0].ioTimeoutMs, 1500u);
    EXPECT_LE(reads[1].ioTimeoutMs, 1500u - 400u) << "the second piece waits only for what is left";
    EXPECT_EQ(reads[1].lockTimeoutMs, reads[1].ioTimeoutMs);

    // The exchange failed: before the next message the device is cleared.
    peer_.clearLog();
    peer_.queueMessage("NEXT\n");
    EXPECT_EQ(session->write("*IDN1?\r\n"), VI_SUCCESS);
    // After the failed read, the next write is preceded by device_clear, so leftovers of the
    // broken reply are discarded first.
    EXPECT_EQ(procedures(), (std::vector<std::uint32_t>{device_clear, device_write}));
}

// A reply carrying another call's transaction id is never taken for this
// call's, whatever the call.
TEST_F(Vxi11Client, RepliesAreMatchedToTheirCallsByTransactionId) {
    // Before each real reply, the peer sends a reply with a different transaction id. Write, read
    // and status byte must still succeed on the first core connection, without reconnecting.
    const auto session = open();
    peer_.setStatusByte(0x42);
    for (const std::uint32_t procedure : {device_write, device_read, device_readstb})
        peer_.faultNext(procedure, Fault{.strayReplyFirst = true});
    peer_.queueMessage("REAL\n");
    EXPECT_EQ(session->write("*IDN1?\r\n"), VI_SUCCESS);
    EXPECT_EQ(session->read().bytes, "REAL\n");
    ViUInt16 statusByte = 0;
    EXPECT_EQ(viReadSTB(session->handle(), &statusByte), VI_SUCCESS);
    EXPECT_EQ(statusByte, 0x42);
    EXPECT_EQ(peer_.connections(), 2) << "the port mapper's and one core channel: no reconnection";
}

// Each case injects one fault into a write. A time-out or an I/O error keeps the link. A hang-up
// or a rejected link id is reported as VI_ERROR_CONN_LOST, and the next write first makes a new
// create_link, then succeeds.
TEST_F(Vxi11Client, FailuresGiveTheirStatusAndTheLinkRecovers) {
    struct Case {
        const char *what;
        std::uint32_t procedure;
        Fault fault;
        ViStatus expected;
        bool newLink;  // the next write is made on a new link
    };
    const Case cases[] = {
        {"io time-out of a write", device_write, Fault{.error = vxi11::kIoTimeout}, VI_ERROR_TMO, false},
        {"I/O error downstream", device_write, Fault{.error = vxi11::kIoError}, VI_ERROR_IO, false},
        {"connection closed mid-call", device_write, Fault{.hangUp = true}, VI_ERROR_CONN_LOST, true},
        {"link gone at the instrument", device_write, Fault{.error = vxi11::kInvalidLinkIdentifier},
         VI_ERROR_CONN_LOST, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto session = open();
        peer_.faultNext(c.procedure, c.fault);
        EXPECT_EQ(session->write("OUTPUT1 ON\r\n"), c.expected);
        peer_.clearLog();
        EXPECT_EQ(session->write("OUTPUT1 OFF\r\n"), VI_SUCCESS);
        const auto order = procedures();
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.back(), static_cast<std::uint32_t>(device_write));
        EXPECT_EQ(peer_.callsOf(create_link).size(), c.newLink ? 1u : 0u);
        EXPECT_EQ(peer_.callsOf(device_write).back().data, "OUTPUT1 OFF\r\n");
    }
}

// The peer's log is not cleared between the two blocks, so the single create_link counted in the
// second block is the refused one from the first; an unregistered core channel never gets that
// far.
TEST_F(Vxi11Client, ARefusedLinkFailsTheOpen) {
    {
        peer_.faultNext(create_link, Fault{.error = vxi11::kDeviceNotAccessible});
        Session session(rm_, Vxi11Peer::resource("gpib0,9"));
        EXPECT_EQ(session.openStatus(), VI_ERROR_RSRC_NFOUND);
    }
    {
        peer_.setCoreRegistered(false);
        Session session(rm_, Vxi11Peer::resource());
        EXPECT_EQ(session.openStatus(), VI_ERROR_RSRC_NFOUND);
        EXPECT_TRUE(peer_.callsOf(create_link).size() == 1u) << "no core channel to link on";
    }
}

// viClear, viReadSTB and viAssertTrigger each send their own procedure with the wait-lock flag and
// an io time-out in (900, 1200] ms. None of them goes out as a text message.
TEST_F(Vxi11Client, ClearStatusByteAndTriggerAreCallsOfTheirOwn) {
    const auto session = open(1200);
    peer_.setStatusByte(0x51);
    ViUInt16 statusByte = 0;
    EXPECT_EQ(viClear(session->handle()), VI_SUCCESS);
    EXPECT_EQ(viReadSTB(session->handle(), &statusByte), VI_SUCCESS);
    EXPECT_EQ(statusByte, 0x51);
    EXPECT_EQ(viAssertTrigger(session->handle(), VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(procedures(), (std::vector<std::uint32_t>{create_link, device_clear, device_readstb, device_trigger}));
    for (const auto &call : peer_.calls()) {
        if (call.procedure == create_link) continue;
        EXPECT_EQ(call.flags, vxi11::kFlagWaitLock);
        EXPECT_LE(call.ioTimeoutMs, 1200u);
        EXPECT_GT(call.ioTimeoutMs, 900u);
    }
    EXPECT_TRUE(peer_.callsOf(device_write).empty()) << "no *STB? or *TRG as a message";
}

// Only the outermost lock and unlock reach the instrument. The nesting count is kept locally, and
// an unlock with no lock left gives VI_ERROR_SESN_NLOCKED.
TEST_F(Vxi11Client, TheLockIsTheInstrumentsAndNests) {
    const auto session = open();
    const ViSession vi = session->handle();
    ViUInt32 state = 99;
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 1500, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 1500, VI_NULL, VI_NULL), VI_SUCCESS_NESTED_EXCLUSIVE);
    const auto locks = peer_.callsOf(device_lock);
    ASSERT_EQ(locks.size(), 1u) << "a nested lock is this library's own";
    EXPECT_EQ(locks[0].flags, vxi11::kFlagWaitLock);
    EXPECT_EQ(locks[0].lockTimeoutMs, 1500u);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, VI_EXCLUSIVE_LOCK);

    EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
    EXPECT_TRUE(peer_.callsOf(device_unlock).empty());
    EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
    EXPECT_EQ(peer_.callsOf(device_unlock).size(), 1u);
    EXPECT_EQ(viUnlock(vi), VI_ERROR_SESN_NLOCKED);

    // A lost connection loses the lock with it; the new link asks for it again.
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 1500, VI_NULL, VI_NULL), VI_SUCCESS);
    // A hang-up while the lock is held: the next write relinks with create_link flags 1, taking
    // the lock again as part of the link.
    peer_.faultNext(device_write, Fault{.hangUp = true});
    EXPECT_EQ(session->write("X\r\n"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(session->write("Y\r\n"), VI_SUCCESS);
    const auto links = peer_.callsOf(create_link);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].flags, 1) << "lockDevice";
    EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
}

// A reader such as the exporter keeps the locks of its exchanges to itself:
// it never holds the instrument against another program.
TEST_F(Vxi11Client, ASessionMayKeepItsLocksToItself) {
    // With the device lock disabled, viLock and viUnlock succeed without any device_lock or
    // device_unlock call. Re-enabling it restores one call of each.
    const auto session = open();
    const ViSession vi = session->handle();
    EXPECT_EQ(session->set(VI_ATTR_QARNEL_DEVICE_LOCK_EN, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 1500, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(session->write("MEAS1:VOLT?\r\n"), VI_SUCCESS);
    EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
    EXPECT_TRUE(peer_.callsOf(device_lock).empty());
    EXPECT_TRUE(peer_.callsOf(device_unlock).empty());

    EXPECT_EQ(session->set(VI_ATTR_QARNEL_DEVICE_LOCK_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 1500, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viUnlock(vi), VI_SUCCESS);
    EXPECT_EQ(peer_.callsOf(device_lock).size(), 1u);
    EXPECT_EQ(peer_.callsOf(device_unlock).size(), 1u);
}

// Reading the lock state probes the instrument; with the lock free, the probe takes the lock and
// immediately releases it. With the lock held elsewhere, the state reads exclusive and lock, write
// and read all give VI_ERROR_RSRC_LOCKED. Once the lock is free again, the next write goes out
// alone, with no clear and no new link.
TEST_F(Vxi11Client, ALockHeldByAnotherClientShowsAndRefusesWithoutUnsettlingTheLink) {
    const auto session = open(600);
    const ViSession vi = session->handle();
    ViUInt32 state = 99;
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, VI_NO_LOCK);
    EXPECT_TRUE(peer_.callsOf(device_unlock).size() == 1u) << "a probe that got the lock gives it back";

    peer_.setLockedByAnother(true);
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_LOCK_STATE, &state), VI_SUCCESS);
    EXPECT_EQ(state, VI_EXCLUSIVE_LOCK);
    EXPECT_EQ(viLock(vi, VI_EXCLUSIVE_LOCK, 300, VI_NULL, VI_NULL), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(session->write("SOURCE1:VOLTAGE 3\r\n"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(session->read().status, VI_ERROR_RSRC_LOCKED);

    peer_.setLockedByAnother(false);
    peer_.clearLog();
    EXPECT_EQ(session->write("SOURCE1:VOLTAGE 3\r\n"), VI_SUCCESS);
    EXPECT_EQ(procedures(), std::vector<std::uint32_t>{device_write}) << "a refusal leaves the link in step";
}

}  // namespace
