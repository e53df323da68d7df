// The panel on a chain shared through korvatep-gateway's VXI-11 service,
// while another program (a holder of the test's own, as a profile run would)
// holds the chain's lock: the lock shows and nothing as lost, the operator's
// settings wait and are applied or discarded as the operator answers after
// the release, the unit is read back with what the other program changed,
// and at start-up the panel asks before connecting without its reset.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app_harness.h"
#include "child_process.h"
#include "gateway_process.h"
#include "globals.h"
#include "link_state.h"
#include "lock_wait.h"
#include "open_failure.h"
#include "panel_expectations.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "visa_test_seam.h"

using namespace app_harness;

namespace {

constexpr const char *kResource = "TCPIP::127.0.0.1::inst0::INSTR";
constexpr int kSettles = 5000;  // ms; the panel asks for the lock every half second

// The simulator's trace, in a file of the test's own.
class TraceFile {
public:
    TraceFile() : fd_(mkstemp(path_)) {}
    ~TraceFile() {
        if (fd_ >= 0) close(fd_);
        unlink(path_);
    }
    int fd() const { return fd_; }
    // The commands the simulator received, in order.
    std::vector<std::string> commands() const {
        std::ifstream in(path_);
        std::vector<std::string> received;
        for (std::string line; std::getline(in, line);) {
            if (const auto mark = line.find(" > "); mark != std::string::npos) received.push_back(line.substr(mark + 3));
        }
        return received;
    }
    bool received(const std::string &command) const {
        for (const std::string &each : commands()) {
            if (each == command) return true;
        }
        return false;
    }

private:
    char path_[32] = "/tmp/qarnel-lock-traceXXXXXX";
    int fd_;
};

// Another program holding the chain's lock until released.
class LockHolder {
public:
    explicit LockHolder(std::uint16_t portMapperPort) {
        started_ = child_.start({QARNEL_LOCK_HOLDER_PATH, std::to_string(portMapperPort), kResource}) &&
                   expect("locked");
    }
    ~LockHolder() { child_.stop(); }
    bool holds() const { return started_; }
    // A line to the chain under the lock, as a profile's step.
    bool write(const std::string &line) { return child_.writeLine(line) && expect("written"); }
    bool release() { return child_.writeLine("release") && expect("released"); }

private:
    bool expect(const std::string &word) {
        std::string line;
        return child_.readLine(line, ChildProcess::Clock::now() + std::chrono::seconds(10)) && line == word;
    }
    ChildProcess child_;
    bool started_ = false;
};

class ChainLock : public ::testing::Test {
protected:
    void SetUp() override {
        visa_seam::removeAllScripted();
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(gateway.started());
        visa_seam::routeVxi11PortMapper(gateway.portMapperPort());
    }
    void TearDown() override { visa_seam::routeVxi11PortMapper(0); }

    std::string simReply(const std::string &query) { return sim.command(query); }

    TraceFile trace;
    SimProcess sim{{"--trace"}, false, trace.fd()};
    GatewayProcess gateway{sim.tcpResource()};
};

bool linkShows(const char *text) { return ctrlText(mainPanel, MAIN_LINK_TEXT) == text; }

bool popupShown(const std::string &message) {
    for (const ui_seam::PopupRecord &popup : ui_seam::popupsShown()) {
        if (popup.message.find(message) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST_F(ChainLock, TheLockShowsSettingsWaitAndTheUnitIsReadBackAfterTheRelease) {
    struct Row {
        int answer;         // to the question after the release: 1 Apply, 2 Discard
        bool applied;       // the waiting OVP reached the unit
        const char *statusLine;
    };
    const Row rows[] = {
        {1, true, nullptr},
        {2, false, "Discarded, not sent: OVP 20.000 V"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer);
        RunResult run = runQarnelWithArguments({"--resource", kResource}, [&] {
            ASSERT_TRUE(processEventsUntil([] { return linkShows(kLinkConnectedText); }, kSettles));
            const std::string ovpBefore = simReply("SOUR1:VOLT:PROT?");
            ASSERT_NE(ovpBefore, "20.000");
            LockHolder holder(gateway.portMapperPort());
            ASSERT_TRUE(holder.holds());
            ASSERT_TRUE(holder.write("SOUR1:VOLT 9"));  // the run's step

            ASSERT_TRUE(processEventsUntil([] { return linkShows(kLinkLockedText); }, kSettles));
            EXPECT_EQ(linkState, LinkState::Locked);
            EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText);
            EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), kNotAvailableText);
            EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_RECONNECT_BUTTON, ATTR_DIMMED), 1);
            expectSetpointsNotAvailable();  // the run may change them

            ui_seam::commitValue(mainPanel, MAIN_OVP_SET, 20.0);
            EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Waiting for the lock: OVP 20.000 V");
            EXPECT_EQ(simReply("SOUR1:VOLT:PROT?"), ovpBefore) << "nothing passes the lock";
            // The lock stays shown, never a lost link, while it is held.
            ui_seam::processEventsFor(1200);
            EXPECT_TRUE(linkShows(kLinkLockedText));
            EXPECT_TRUE(ui_seam::popupsShown().empty());

            ui_seam::scriptGenericAnswer(row.answer);
            ASSERT_TRUE(holder.release());
            ASSERT_TRUE(processEventsUntil([] { return popupShown("OVP 20.000 V"); }, kSettles));
            ASSERT_TRUE(processEventsUntil([] { return linkShows(kLinkConnectedText); }, kSettles));
            EXPECT_DOUBLE_EQ(voltSetting, 9.0) << "the run's setpoint, read back";
            EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 9.0);
            EXPECT_EQ(simReply("SOUR1:VOLT:PROT?"), row.applied ? "20.000" : ovpBefore);
            if (row.statusLine) {
                EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), row.statusLine);
            }
        });
        EXPECT_TRUE(run.mainLoopReached);
        ASSERT_EQ(run.popups.size(), 1u);
        EXPECT_EQ(run.popups[0].title, kLockReleasedTitle);
    }
    EXPECT_TRUE(trace.received("*RST1")) << "a free chain is reset at start";
}

TEST_F(ChainLock, AtStartUpALockedChainIsConnectedWithoutResetWhenTheOperatorAgrees) {
    ASSERT_EQ(simReply("SOUR1:VOLT 0"), "");
    LockHolder holder(gateway.portMapperPort());
    ASSERT_TRUE(holder.holds());
    ASSERT_TRUE(holder.write("SOUR1:VOLT 9"));
    // The question's first button, connect without reset, is the scripted answer.
    RunResult run = runQarnelWithArguments({"--resource", kResource}, [&] {
        ASSERT_TRUE(processEventsUntil([] { return linkShows(kLinkLockedText); }, kSettles));
        expectSetpointsNotAvailable();
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Not sent: another program holds the chain's lock");
        ASSERT_TRUE(holder.release());
        ASSERT_TRUE(processEventsUntil([] { return voltSetting == 9.0; }, kSettles));
        EXPECT_TRUE(linkShows(kLinkConnectedText));
    });
    EXPECT_TRUE(run.mainLoopReached);
    ASSERT_FALSE(run.popups.empty());
    EXPECT_EQ(run.popups[0].message, kConnectWithoutResetText);
    EXPECT_FALSE(trace.received("*RST1")) << "the chain was not reset";
    EXPECT_EQ(simReply("SOUR1:VOLT?"), "9.000");
}

TEST_F(ChainLock, AtStartUpALockedChainRefusedByTheOperatorLeadsBackToTheInterfacePopup) {
    LockHolder holder(gateway.portMapperPort());
    ASSERT_TRUE(holder.holds());
    ASSERT_TRUE(holder.write("SOUR1:VOLT 9"));
    RunResult run = runQarnelChoosing({"--resource", kResource}, {noInstrument()}, [] { EXPECT_EQ(interfaceSel, 0); },
                                      [] { ui_seam::scriptGenericAnswer(2); });
    EXPECT_TRUE(run.mainLoopReached);
    ASSERT_EQ(run.popups.size(), 1u) << "the question alone, no failure message";
    EXPECT_EQ(run.popups[0].message, kConnectWithoutResetText);
    EXPECT_FALSE(trace.received("*RST1"));
    ASSERT_TRUE(holder.release());
    EXPECT_EQ(simReply("SOUR1:VOLT?"), "9.000");
}
