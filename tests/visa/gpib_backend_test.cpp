// The GPIB backend over a stand-in for linux-gpib. This program links the
// stand-in, so when the VISA library asks for "libgpib.so.0" it is found
// already loaded.
#include <gtest/gtest.h>

#include <string>

#include "fake_linux_gpib.h"
#include "visa_session.h"

namespace {

// The fake's Bus is one static for the whole process, so each test starts from fake_gpib_reset,
// and each test gets a fresh resource manager.
class GpibBackend : public ::testing::Test {
protected:
    void SetUp() override { fake_gpib_reset(); }

    // Only the first 1024 written bytes are seen.
    static std::string written() {
        char bytes[1024];
        return std::string(bytes, static_cast<std::size_t>(fake_gpib_written(bytes, sizeof bytes)));
    }
    static void reply(const std::string &bytes) {
        fake_gpib_queue_reply(bytes.data(), static_cast<long>(bytes.size()));
    }

    ResourceManager rm;
};

TEST_F(GpibBackend, WritesAsGivenAndReadsEndAtEnd) {
    Session session(rm, "GPIB0::5::INSTR");
    ASSERT_EQ(session.openStatus(), VI_SUCCESS);
    // The write reaches ibwrt as given, with no terminator added.
    EXPECT_EQ(session.write("*IDN1?"), VI_SUCCESS);
    EXPECT_EQ(written(), "*IDN1?");
    reply("Balmique,VQX,SN1,2.50");  // no line feed: END alone ends it
    const auto identity = session.read();
    EXPECT_EQ(identity.status, VI_SUCCESS);
    EXPECT_EQ(identity.bytes, "Balmique,VQX,SN1,2.50");
}

TEST_F(GpibBackend, ALongReplyComesInCountSizedPieces) {
    // A board number left out means board 0, the only board the fake opens.
    Session session(rm, "GPIB::5::INSTR");
    reply(std::string(300, 'g'));
    // 300 bytes read 128 at a time come as 128, 128, then the remaining 44 with END, which ends
    // the last read with VI_SUCCESS.
    EXPECT_EQ(session.read(128).status, VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(session.read(128).status, VI_SUCCESS_MAX_CNT);
    const auto last = session.read(128);
    EXPECT_EQ(last.status, VI_SUCCESS);
    EXPECT_EQ(last.bytes.size(), 44u);
}

TEST_F(GpibBackend, TheSessionTimeOutBecomesTheBusTimeOut) {
    Session session(rm, "GPIB::5::INSTR");
    session.set(VI_ATTR_TMO_VALUE, 7000);
    // Nothing is queued, so ibrd returns ERR and TIMO and the read fails with a time-out.
    EXPECT_EQ(session.read().status, VI_ERROR_TMO);
    EXPECT_EQ(fake_gpib_last_timeout_code(), 13) << "T10s: the first bus time-out not shorter than 7 s";
}

TEST_F(GpibBackend, AddressesBoardsAndClosing) {
    {
        Session secondary(rm, "GPIB::5::3::INSTR");
        ASSERT_EQ(secondary.openStatus(), VI_SUCCESS);
        // ibdev receives secondary address 3 as 0x63, which is 0x60 plus the address.
        EXPECT_EQ(fake_gpib_last_secondary(), 0x63);
        ViUInt16 address = 0;
        viGetAttribute(secondary.handle(), VI_ATTR_GPIB_SECONDARY_ADDR, &address);
        EXPECT_EQ(address, 3);
        EXPECT_EQ(fake_gpib_devices_online(), 1);
    }
    EXPECT_EQ(fake_gpib_devices_online(), 0) << "closing takes the device off line";
    // ibdev refuses board 1 with ENEB, which reaches the client as resource not found.
    EXPECT_EQ(Session(rm, "GPIB1::5::INSTR").openStatus(), VI_ERROR_RSRC_NFOUND);
}

TEST_F(GpibBackend, StatusByteTriggerAndClearUseTheBus) {
    Session session(rm, "GPIB::5::INSTR");
    fake_gpib_set_status_byte(0x51);
    ViUInt16 statusByte = 0;
    // The serial poll goes through ibrsp, the trigger through ibtrg and the clear through ibclr.
    EXPECT_EQ(viReadSTB(session.handle(), &statusByte), VI_SUCCESS);
    EXPECT_EQ(statusByte, 0x51);
    EXPECT_EQ(viAssertTrigger(session.handle(), VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(fake_gpib_triggers(), 1);
    EXPECT_EQ(viClear(session.handle()), VI_SUCCESS);
    EXPECT_EQ(fake_gpib_clears(), 1);
    EXPECT_EQ(written(), "") << "no message was sent for any of them";
}

// A reply the device held for a query that timed out is gone after the
// device clear the next write begins with.
TEST_F(GpibBackend, AfterATimeOutTheNextWriteBeginsWithADeviceClear) {
    Session session(rm, "GPIB::5::INSTR");
    session.set(VI_ATTR_TMO_VALUE, 100);
    session.write("MEAS1:VOLT?");
    EXPECT_EQ(session.read().status, VI_ERROR_TMO);
    reply("12.5");  // late
    EXPECT_EQ(session.write("*IDN1?"), VI_SUCCESS);
    // One clear only: the timed-out read did not issue one itself, and the clear before the write
    // emptied the late reply from the queue.
    EXPECT_EQ(fake_gpib_clears(), 1);
    reply("Balmique");
    EXPECT_EQ(session.read().bytes, "Balmique");
}

TEST_F(GpibBackend, ListingFindsTheDevicesThatListen) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar first[VI_FIND_BUFLEN] = "";
    ASSERT_EQ(viFindRsrc(rm.handle(), "GPIB?*INSTR", &list, &count, first), VI_SUCCESS);
    // The fake's ibln finds listeners at addresses 1 to 30, so there are 30 names, handed out in
    // address order starting at GPIB0::1.
    EXPECT_EQ(count, 30u);
    EXPECT_STREQ(first, "GPIB0::1::INSTR");
    ViChar next[VI_FIND_BUFLEN] = "";
    EXPECT_EQ(viFindNext(list, next), VI_SUCCESS);
    EXPECT_STREQ(next, "GPIB0::2::INSTR");
    EXPECT_EQ(viClose(list), VI_SUCCESS);
    // A name without wildcards, with VI_NULL for the list, still reports its count.
    EXPECT_EQ(viFindRsrc(rm.handle(), "GPIB0::7::INSTR", VI_NULL, &count, first), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
}

}  // namespace
