// A LAN session and a serial session of one program, side by side on the
// simulator (its TCP socket and its pseudo-terminal): each keeps talking in
// its own line ends, whatever is opened, or fails to open, after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KORVATEP.h"
#include "sim_process.h"

namespace {

class SessionsSideBySide : public ::testing::Test {
protected:
    static void SetUpTestSuite() { simulator = std::make_unique<SimProcess>(std::vector<std::string>{}, true); }
    static void TearDownTestSuite() { simulator.reset(); }

    void SetUp() override { ASSERT_TRUE(simulator->started()); }
    void TearDown() override {
        for (ViSession session : sessions) KORVATEP_close(session);
    }

    ViSession open(const std::string &resource) {
        ViSession session = VI_NULL;
        EXPECT_GE(KORVATEP_init(resource.c_str(), VI_TRUE, VI_FALSE, &session), 0) << resource;
        if (session != VI_NULL) sessions.push_back(session);
        return session;
    }

    // The session is understood: its query is answered, in the line end of
    // its link, and its command left no error behind.
    static void expectUnderstood(ViSession session, const char *replyEnd) {
        ViChar reply[256] = "";
        ASSERT_GE(KORVATEP_idQuery(session, "1", reply), 0);
        const std::string text = reply;
        EXPECT_TRUE(text.starts_with("Balmique") && text.ends_with(replyEnd)) << text;
        ASSERT_EQ(KORVATEP_GenerateDCVolt(session, "1", 2.5), VI_SUCCESS);
        ViReal64 voltage = 0;
        ASSERT_GE(KORVATEP_OutputVoltQuery(session, "1", &voltage), 0);
        EXPECT_DOUBLE_EQ(voltage, 2.5);
        ViInt32 error = 1;
        ViChar message[256] = "";
        ASSERT_GE(KORVATEP_errorQuery(session, &error, message), 0);
        EXPECT_EQ(error, 0) << message;
    }

    static std::unique_ptr<SimProcess> simulator;
    std::vector<ViSession> sessions;
};

std::unique_ptr<SimProcess> SessionsSideBySide::simulator;

TEST_F(SessionsSideBySide, LanSessionThenSerialSession) {
    const ViSession lan = open(simulator->tcpResource());
    const ViSession serial = open(simulator->ptyResource());
    expectUnderstood(lan, "\n");
    expectUnderstood(serial, "\r");
    expectUnderstood(lan, "\n");
}

TEST_F(SessionsSideBySide, SerialSessionThenLanSession) {
    const ViSession serial = open(simulator->ptyResource());
    const ViSession lan = open(simulator->tcpResource());
    expectUnderstood(serial, "\r");
    expectUnderstood(lan, "\n");
    expectUnderstood(serial, "\r");
}

TEST_F(SessionsSideBySide, AFailedSerialOpenLeavesTheLanSessionAsItWas) {
    const ViSession lan = open(simulator->tcpResource());
    ViSession probe = VI_NULL;
    EXPECT_LT(KORVATEP_init("ASRL/dev/no-such-port-here::INSTR", VI_TRUE, VI_FALSE, &probe), 0);
    EXPECT_EQ(probe, VI_NULL);
    expectUnderstood(lan, "\n");
}

}  // namespace
