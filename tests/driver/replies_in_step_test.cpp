// Replies stay with their queries against the simulator, over TCP and a
// pseudo-terminal: replies longer than a read, replies that come after
// their query timed out, and resource names in lower case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "KORVATEP.h"
#include "sim_process.h"

namespace {

enum class Link { Tcp, Pty };

const char *linkName(Link link) { return link == Link::Tcp ? "Tcp" : "Pty"; }

constexpr const char *identityStart = "Balmique,";

// A driver session on a simulator started for the one test with `faults`.
class FaultySimulator : public ::testing::TestWithParam<Link> {
protected:
    void start(std::vector<std::string> faults, ViBoolean idQuery = VI_TRUE) {
        simulator = std::make_unique<SimProcess>(std::move(faults), true);
        ASSERT_TRUE(simulator->started());
        resource = GetParam() == Link::Tcp ? simulator->tcpResource() : simulator->ptyResource();
        ASSERT_GE(KORVATEP_init(resource.c_str(), idQuery, VI_FALSE, &session), 0);
    }
    void TearDown() override {
        if (session != VI_NULL) {
            EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
        }
    }
    // The session time-out the driver set, shortened so that a case that
    // ends in time-outs stays quick.
    void shortenTimeOut(ViUInt32 ms) const { ASSERT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, ms), VI_SUCCESS); }

    std::unique_ptr<SimProcess> simulator;
    std::string resource;
    ViSession session = VI_NULL;
};

// Every reply padded past the 128-byte read: each query still gets its own
// value, with the first read's status.
TEST_P(FaultySimulator, OverlongRepliesLeaveNothingForTheNextQuery) {
    start({"--overlong-reply", "300"});
    for (const double volts : {1.5, 2.5, 7.25}) {
        SCOPED_TRACE(volts);
        ASSERT_EQ(KORVATEP_GenerateDCVolt(session, "1", volts), VI_SUCCESS);
        ViReal64 setpoint = -1;
        EXPECT_EQ(KORVATEP_OutputVoltQuery(session, "1", &setpoint), VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(setpoint, volts);
        ViChar id[129] = "";
        EXPECT_EQ(KORVATEP_idQuery(session, "1", id), VI_SUCCESS_MAX_CNT);
        EXPECT_TRUE(std::string(id).starts_with(identityStart)) << id;
        EXPECT_EQ(std::string(id).size(), 128u);
        ViReal64 volts2 = -1, amps2 = -1;
        EXPECT_EQ(KORVATEP_ModelQuery(session, "2", &volts2, &amps2), VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(volts2, 8.0);
        EXPECT_EQ(amps2, 125.0);
        ViInt32 error = -1;
        ViChar message[256] = "";
        EXPECT_EQ(KORVATEP_errorQuery(session, &error, message), VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(error, 0);
    }
}

// What a query that did not fail returned must be its own reply.
struct OwnReplies {
    ViSession session;
    double volts;

    void expectEveryQueryOwnOrFailed(int rounds) const {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            ViChar id[129] = "untouched";
            const ViStatus idStatus = KORVATEP_idQuery(session, "1", id);
            if (idStatus < 0)
                EXPECT_STREQ(id, "untouched");
            else
                EXPECT_TRUE(std::string(id).starts_with(identityStart)) << id;
            ViReal64 setpoint = -1;
            const ViStatus voltStatus = KORVATEP_OutputVoltQuery(session, "1", &setpoint);
            EXPECT_EQ(setpoint, voltStatus < 0 ? -1.0 : volts);
            ViChar address[129] = "untouched";
            const ViStatus ipStatus = KORVATEP_IpQuery(session, "1", address);
            if (ipStatus < 0)
                EXPECT_STREQ(address, "untouched");
            else
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(address[0]))) << address;
        }
    }
};

// Each reply comes after its query has timed out: every query fails, none
// takes the reply of the query before it; with a longer time-out the
// session answers again.
TEST_P(FaultySimulator, RepliesLaterThanTheTimeOutAreNeverTakenForALaterQuery) {
    start({"--delay-ms", "600"}, VI_FALSE);
    ASSERT_EQ(KORVATEP_GenerateDCVolt(session, "1", 3.25), VI_SUCCESS);
    shortenTimeOut(450);
    ViReal64 setpoint = -1;
    EXPECT_EQ(KORVATEP_OutputVoltQuery(session, "1", &setpoint), VI_ERROR_TMO);
    OwnReplies{session, 3.25}.expectEveryQueryOwnOrFailed(1);
    shortenTimeOut(3000);
    EXPECT_GE(KORVATEP_OutputVoltQuery(session, "1", &setpoint), 0);
    EXPECT_EQ(setpoint, 3.25);
    ViChar id[129] = "";
    EXPECT_GE(KORVATEP_idQuery(session, "1", id), 0);
    EXPECT_TRUE(std::string(id).starts_with(identityStart)) << id;
}

// The instrument stalls (SIGSTOP) through a query and then goes on: its
// late reply to that query reaches no later one.
TEST_P(FaultySimulator, AnInstrumentThatStallsAndResumesAnswersEachQueryItself) {
    start({});
    ASSERT_EQ(KORVATEP_GenerateDCVolt(session, "1", 4.5), VI_SUCCESS);
    shortenTimeOut(300);
    ASSERT_TRUE(simulator->pause());
    ViChar id[129] = "untouched";
    EXPECT_EQ(KORVATEP_idQuery(session, "1", id), VI_ERROR_TMO);
    EXPECT_STREQ(id, "untouched");
    simulator->resume();
    shortenTimeOut(3000);
    ViReal64 setpoint = -1;
    EXPECT_GE(KORVATEP_OutputVoltQuery(session, "1", &setpoint), 0);
    EXPECT_EQ(setpoint, 4.5);
    OwnReplies{session, 4.5}.expectEveryQueryOwnOrFailed(2);
    ViUInt8 statusByte = 0;
    ViChar statusText[128] = "";
    EXPECT_GE(KORVATEP_StatusByteQuery(session, "1", &statusByte, statusText), 0);
    EXPECT_EQ(statusByte & 0x80, 0) << statusText;
}

// VISA takes names in any case; the driver finds the interface in any case
// too, so commands carry the terminator their interface needs.
TEST_P(FaultySimulator, LowerCaseResourceNamesGetTheirInterfacesTerminator) {
    simulator = std::make_unique<SimProcess>(std::vector<std::string>{}, true);
    ASSERT_TRUE(simulator->started());
    std::string name = GetParam() == Link::Tcp ? simulator->tcpResource() : simulator->ptyResource();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    ASSERT_EQ(KORVATEP_init(name.c_str(), VI_TRUE, VI_TRUE, &session), VI_SUCCESS) << name;
    ASSERT_EQ(KORVATEP_GenerateDCVolt(session, "1", 6.75), VI_SUCCESS);
    ViReal64 setpoint = -1;
    EXPECT_EQ(KORVATEP_OutputVoltQuery(session, "1", &setpoint), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(setpoint, 6.75);
    ViChar id[129] = "";
    EXPECT_EQ(KORVATEP_idQuery(session, "1", id), VI_SUCCESS_TERM_CHAR);
    EXPECT_TRUE(std::string(id).ends_with(GetParam() == Link::Tcp ? "\n" : "\r")) << id;
}

INSTANTIATE_TEST_SUITE_P(Links, FaultySimulator, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const auto &paramInfo) { return linkName(paramInfo.param); });

}  // namespace
