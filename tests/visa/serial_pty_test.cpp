// The serial backend on a real pseudo-terminal: the test holds the master
// side and plays the instrument.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "visa_session.h"

namespace {

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) slavePath_ = ptsname(master_);
    }
    ~PseudoTerminal() {
        if (master_ >= 0) close(master_);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool ready() const { return !slavePath_.empty(); }
    std::string resource() const { return "ASRL" + slavePath_ + "::INSTR"; }

    void send(const std::string &bytes) const { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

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
    terminal.send("Balmique,VQX,SN1,2.50\r*more\r");
    const auto first = session.read();
    EXPECT_EQ(first.status, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(first.bytes, "Balmique,VQX,SN1,2.50\r");
    EXPECT_EQ(session.read().bytes, "*more\r");
}

TEST_F(SerialPort, ASilentInstrumentGivesATimeOut) {
    Session session(rm, terminal.resource());
    prepareForCarriageReturns(session);
    terminal.send("no terminator");
    const auto reply = session.read();
    EXPECT_EQ(reply.status, VI_ERROR_TMO);
    EXPECT_EQ(reply.bytes, "no terminator");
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

TEST_F(SerialPort, AMissingDeviceIsResourceNotFound) {
    EXPECT_EQ(Session(rm, "ASRL/dev/qarnel-no-such-port::INSTR").openStatus(), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(Session(rm, "ASRL/dev/null::INSTR").openStatus(), VI_ERROR_RSRC_NFOUND) << "not a terminal";
}

}  // namespace
