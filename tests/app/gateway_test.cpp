// The gateway on its own: every call on one I/O thread in the order asked,
// outputs given back only from a call that ran, and the calls it does not
// send told apart from every status an instrument exchange can give.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "KORVATEP.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "silence_guard.h"

namespace {

// Driver-shaped functions the tests hand the gateway, and what they saw.
std::vector<int> callOrder;
// Holds the thread id of every recordCall, so a test can check that all calls ran on one thread
// other than its own.
std::vector<std::thread::id> callThreads;
// Every fake call returns this status. SetUp puts it back to VI_SUCCESS so that an error status
// left by one test does not reach the next.
ViStatus nextStatus = VI_SUCCESS;

// Records the number and the calling thread, and writes number * 1.5 to the output before
// returning nextStatus. The output is therefore written even on an error status; 4 gives 6.0.
ViStatus recordCall(ViSession, ViInt32 number, ViReal64 *value) {
    callOrder.push_back(number);
    callThreads.push_back(std::this_thread::get_id());
    *value = number * 1.5;
    return nextStatus;
}

// Writes "reply to " plus the input. For "MEASURE?" that is 17 characters and a NUL, more than the
// test's 12-character array; the test expects the gateway to return only "reply to ME".
ViStatus fillText(ViSession, const ViChar input[], ViChar output[]) {
    std::strcpy(output, "reply to ");
    std::strcat(output, input);
    return nextStatus;
}

class GatewayTest : public ::testing::Test {
protected:
    // startUse reopens the gateway, which one test closes with endUse. The link is forced to
    // Connected so that exchange calls are sent.
    void SetUp() override {
        gateway::startUse();
        linkState = LinkState::Connected;
        nextStatus = VI_SUCCESS;
        callOrder.clear();
        callThreads.clear();
    }
    // startUse runs again so that a test that called endUse does not leave the gateway ending for
    // other suites, and resetLinkState puts the shared link state back.
    void TearDown() override {
        gateway::startUse();
        resetLinkState();
    }
};

TEST_F(GatewayTest, CallsRunOnOneOtherThreadInTheOrderAskedAndGiveTheirOutputsBack) {
    std::vector<double> values;
    // Twenty calls in a row; callOrder must then read 1..20 and each output must be number * 1.5.
    for (int number = 1; number <= 20; ++number) {
        ViReal64 value = 0.0;
        ASSERT_EQ(onInstrument(recordCall, ViSession{1}, number, &value), VI_SUCCESS);
        values.push_back(value);
    }
    ASSERT_EQ(callOrder.size(), 20u);
    for (int number = 1; number <= 20; ++number) {
        EXPECT_EQ(callOrder[static_cast<std::size_t>(number - 1)], number);
        EXPECT_DOUBLE_EQ(values[static_cast<std::size_t>(number - 1)], number * 1.5);
    }
    // Every recorded thread must equal the first one and differ from the test's thread.
    for (const std::thread::id thread : callThreads) {
        EXPECT_EQ(thread, callThreads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }

    // An output text comes back cut to the caller's array; the input went as a copy.
    char input[] = "MEASURE?";
    // Eleven characters of text plus the terminator fill the 12-character array exactly.
    ViChar small[12] = {};
    EXPECT_EQ(onInstrument(fillText, ViSession{1}, input, small), VI_SUCCESS);
    EXPECT_STREQ(small, "reply to ME");
}

TEST_F(GatewayTest, AStatusTheCallReturnsComesBackAsItIsWithItsOutputs) {
    struct Case {
        ViStatus status;
        LinkState linkAfter;
    };
    // Each status the call returns, paired with the link state the gateway is expected to set
    // after it. A bad response still counts as answered, so the link stays Connected.
    const Case cases[] = {
        {VI_ERROR_TMO, LinkState::NotAnswering},   // a real time-out
        {VI_ERROR_CONN_LOST, LinkState::Lost},     // a real lost connection
        {VI_ERROR_INV_RESPONSE, LinkState::Connected},  // answered, if badly
        {VI_SUCCESS, LinkState::Connected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // The link is reset for each case: after the CONN_LOST case it would stay Lost, and the
        // next call would not be sent.
        linkState = LinkState::Connected;
        nextStatus = c.status;
        ViReal64 value = 0.0;
        const ViStatus status = onInstrument(recordCall, ViSession{1}, 4, &value);
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(gateway::notSent(status));
        // 4 * 1.5 = 6.0, so the output comes back even when the status is an error.
        EXPECT_DOUBLE_EQ(value, 6.0);
        EXPECT_EQ(linkState, c.linkAfter);
        const std::string failure = gateway::takeCallFailure();
        // A failure text is expected exactly when the status is negative. VISA errors are
        // negative, while success and warnings are zero or above.
        EXPECT_EQ(failure.empty(), c.status >= 0);
        EXPECT_FALSE(failure.starts_with("Not sent"));
    }
}

TEST_F(GatewayTest, CallsNotSentSaySoAndLeaveTheirOutputsAlone) {
    ViReal64 value = -1.0;
    // With the link Lost, an exchange is expected to be refused without calling recordCall.
    linkState = LinkState::Lost;
    ViStatus status = onInstrument(recordCall, ViSession{1}, 1, &value);
    EXPECT_EQ(status, gateway::kNotSentLinkLost);
    EXPECT_TRUE(gateway::notSent(status));
    EXPECT_EQ(gateway::takeCallFailure(), "Not sent: the connection to the instrument is lost");
    EXPECT_EQ(gateway::describe(status), "Not sent: the connection to the instrument is lost");

    // Opening and closing the session still go while the link is lost.
    EXPECT_EQ(gateway::detail::kindOf(&KORVATEP_close), gateway::CallKind::Session);
    EXPECT_EQ(gateway::detail::kindOf(&KORVATEP_MeasureDCVolt), gateway::CallKind::Exchange);

    // The link is Connected again, so the second refusal can come only from endUse.
    linkState = LinkState::Connected;
    EXPECT_TRUE(gateway::endUse());
    status = onInstrument(recordCall, ViSession{1}, 2, &value);
    EXPECT_EQ(status, gateway::kNotSentEnding);
    EXPECT_TRUE(gateway::notSent(status));
    EXPECT_EQ(gateway::takeCallFailure(), "Not sent: the program is ending");

    // Neither refused call reached recordCall, and the output keeps its -1.0.
    EXPECT_TRUE(callOrder.empty());
    EXPECT_DOUBLE_EQ(value, -1.0);
}

TEST(GatewayStatuses, NotSentStatusesAreErrorsApartFromEveryVisaAndDriverStatus) {
    const ViStatus notSent[] = {gateway::kNotSentLinkLost, gateway::kNotSentSilent, gateway::kNotSentEnding,
                                gateway::kNotSentBusy};
    for (std::size_t i = 0; i < std::size(notSent); ++i) {
        EXPECT_LT(notSent[i], 0);
        EXPECT_TRUE(gateway::notSent(notSent[i]));
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(notSent[i], notSent[j]);
        // Neither VISA's range (0xBFFF....) nor the driver's (0xBFFC....).
        const auto bits = static_cast<std::uint32_t>(notSent[i]);
        EXPECT_NE(bits & 0xFFFF0000u, 0xBFFF0000u);
        EXPECT_NE(bits & 0xFFFF0000u, 0xBFFC0000u);
        // The driver has no text of its own for them: the gateway's words are used.
        EXPECT_TRUE(gateway::describe(notSent[i]).starts_with("Not sent: "));
    }
    // Real statuses from both ranges, success included, must never read as not-sent.
    for (const ViStatus status : std::initializer_list<ViStatus>{VI_SUCCESS, VI_ERROR_TMO, VI_ERROR_CONN_LOST, VI_ERROR_IO, VI_ERROR_INV_RESPONSE,
                                  KORVATEP_ERROR_INTERPRETING_RESPONSE})
        EXPECT_FALSE(gateway::notSent(status)) << status;
}

TEST(SilenceGuard, OnlyATimeOutThatKeptTheCallWaitingHoldsOffTheNextCallsForAMoment) {
    using namespace std::chrono_literals;
    // A default time point is used, so every time in the cases is an offset from the clock's
    // epoch.
    const SilenceGuard::Clock::time_point t0{};
    struct Case {
        const char *what;
        ViStatus status;
        SilenceGuard::Clock::duration took;
        bool silent;
    };
    // A time-out counts as silence only if the call waited at least kSilentAfter; a time-out at
    // the limit counts, 5 ms does not, and other statuses never count, however long.
    const Case cases[] = {
        {"a time-out after the instrument kept the call", VI_ERROR_TMO, 2s, true},
        {"just at the limit", VI_ERROR_TMO, SilenceGuard::kSilentAfter, true},
        {"a time-out the transport reported at once", VI_ERROR_TMO, 5ms, false},
        {"a lost connection, however long it took", VI_ERROR_CONN_LOST, 3s, false},
        {"an answer", VI_SUCCESS, 2s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SilenceGuard guard;
        guard.noteExchange(c.status, c.took, t0);
        EXPECT_EQ(guard.lastWasSilent(), c.silent);
        // The hold-off covers [t0, t0 + kHoldOff): it is on 1 ms after t0 and 1 ms before the end,
        // and off exactly at kHoldOff.
        EXPECT_EQ(guard.holdsOff(t0 + 1ms), c.silent);
        EXPECT_EQ(guard.holdsOff(t0 + SilenceGuard::kHoldOff - 1ms), c.silent);
        EXPECT_FALSE(guard.holdsOff(t0 + SilenceGuard::kHoldOff));
    }
}

}  // namespace
