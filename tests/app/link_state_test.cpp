// The panel against an instrument that misbehaves: silent, silent for one
// query, killed and started again, tripped, a missing unit. It never shows a
// number it did not read, shows the link state, stays responsive (measured
// in event-loop time while a call waits) and reconnects without a reset.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "app_harness.h"
#include "globals.h"
#include "link_relay.h"
#include "link_state.h"
#include "operator_input.h"
#include "panel_expectations.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "visa_test_seam.h"

using namespace app_harness;

namespace {

using Clock = std::chrono::steady_clock;

// The label colour the tests expect on a reading shown as not available.
constexpr int kGreyedReading = 0x5A6A5C;

// The window repaints, and the event loop runs, at least this often while a
// driver call waits; Quit ends the program within kQuitBound.
constexpr qint64 kRepaintBound = 300 * QARNEL_TIMING_FACTOR;
// Both bounds scale with QARNEL_TIMING_FACTOR, so slower builds get proportionally more time.
constexpr qint64 kQuitBound = 1000 * QARNEL_TIMING_FACTOR;

// Watches the event loop while a driver call waits: a beat every 50 ms
// asks for a repaint of the main panel; the times of the beats and of the
// paints that follow are kept, and so are the link texts seen meanwhile.
class LoopWatch : public QObject {
public:
    // Each beat records its time and the link text, runs onBeat, then asks for a repaint. If the
    // event loop runs, a paint follows, and the event filter timestamps it.
    LoopWatch() {
        clock_.start();
        beat_.setInterval(50);
        QObject::connect(&beat_, &QTimer::timeout, this, [this] {
            beats_.push_back(clock_.elapsed());
            linkTexts_.push_back(ctrlText(mainPanel, MAIN_LINK_TEXT));
            if (onBeat) onBeat(clock_.elapsed());
            if (QWidget *panel = ui_seam::panelWidget(mainPanel)) panel->update();
        });
        if (QWidget *panel = ui_seam::panelWidget(mainPanel)) panel->installEventFilter(this);
    }
    ~LoopWatch() override {
        if (QWidget *panel = ui_seam::panelWidget(mainPanel)) panel->removeEventFilter(this);
    }

    void start() {
        started_ = clock_.elapsed();
        beat_.start();
    }
    void stop() {
        beat_.stop();
        stopped_ = clock_.elapsed();
    }

    // The longest stretch without a processed beat, or without a paint,
    // between start and stop.
    qint64 longestGap(const std::vector<qint64> &times) const {
        // Takes the largest gap among start, each recorded time and stop. For example, with a
        // start at 0, beats at 50, 100 and 400, and a stop at 420, the gaps are 50, 50, 300 and
        // 20, giving 300.
        qint64 previous = started_, longest = 0;
        for (qint64 time : times) {
            longest = std::max(longest, time - previous);
            previous = time;
        }
        return std::max(longest, stopped_ - previous);
    }
    qint64 longestWithoutBeat() const { return longestGap(beats_); }
    qint64 longestWithoutPaint() const { return longestGap(paints_); }
    qint64 waited() const { return stopped_ - started_; }
    void report() const {
        std::printf("waited %lld ms; longest without a beat %lld ms, without a paint %lld ms\n",
                    static_cast<long long>(waited()), static_cast<long long>(longestWithoutBeat()),
                    static_cast<long long>(longestWithoutPaint()));
    }
    bool linkTextSeen(const std::string &text) const {
        return std::find(linkTexts_.begin(), linkTexts_.end(), text) != linkTexts_.end();
    }

    std::function<void(qint64 elapsed)> onBeat;

protected:
    // The base result is returned, so the paint still reaches the panel after being timed.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) paints_.push_back(clock_.elapsed());
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer clock_;
    QTimer beat_;
    qint64 started_ = 0, stopped_ = 0;
    std::vector<qint64> beats_, paints_;
    std::vector<std::string> linkTexts_;
};

// The panel connected through a relay to a fresh simulator.
struct RelayedSupply {
    // The relay is declared first and so built first; the simulator follows, and the body then
    // points the relay at the simulator's port.
    RelayedSupply() : sim(std::make_unique<SimProcess>()) { relay.forwardTo(sim->port()); }
    LinkRelay relay;
    std::unique_ptr<SimProcess> sim;
};

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TEST(SilentInstrument, QuitEndsTheProgramWithinOneSecondWhileTheWindowRepaintsAndOtherInputIsHeldOff) {
    visa_seam::removeAllScripted();
    RelayedSupply supply;
    ASSERT_TRUE(supply.sim->started());
    ASSERT_TRUE(supply.relay.listening());
    Clock::time_point quitPressed{};
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        LoopWatch loopWatch;
        // The relay is made silent before the press, so the output's status query gets no answer
        // and waits.
        supply.relay.setSilent(true);
        supply.relay.clearLines();
        // Fires once, from the first beat after 600 ms, while pressButton is still waiting. Reset
        // is clicked first, and quitPressed is stamped just before Quit, so the Quit time excludes
        // Reset.
        loopWatch.onBeat = [&](qint64 elapsed) {
            if (elapsed < 600 || quitPressed != Clock::time_point{}) return;
            clickLikeOperator(mainPanel, MAIN_RESET_BUTTON);  // held off: never applied
            quitPressed = Clock::now();
            clickLikeOperator(mainPanel, MAIN_QUIT_BUTTON);
        };
        loopWatch.start();
        // Returns only when the waiting call ends; waited() under 2000 ms shows that Quit ended it
        // early.
        ui_seam::pressButton(mainPanel, MAIN_OUTPUT);  // its status query waits on the silent unit
        loopWatch.stop();
        loopWatch.report();
        EXPECT_LT(loopWatch.longestWithoutBeat(), kRepaintBound) << "the event loop ran all along";
        EXPECT_LT(loopWatch.longestWithoutPaint(), kRepaintBound) << "the window repainted all along";
        EXPECT_TRUE(loopWatch.linkTextSeen(kLinkWaitingText));
        EXPECT_LT(loopWatch.waited(), 2000) << "Quit did not wait for the instrument";
    });
    // Taken after runQarnelWithArguments returns, so the Quit duration covers the whole shutdown.
    const Clock::time_point ended = Clock::now();
    ASSERT_NE(quitPressed, Clock::time_point{});
    const auto quitTook = std::chrono::duration_cast<std::chrono::milliseconds>(ended - quitPressed).count();
    EXPECT_LT(quitTook, kQuitBound);
    std::printf("Quit ended the program in %lld ms\n", static_cast<long long>(quitTook));
    EXPECT_EQ(run.exitCode, 0);
    // No line starts with *RST, so the Reset clicked during the wait never went out.
    for (const std::string &line : supply.relay.linesSent()) EXPECT_FALSE(startsWith(line, "*RST")) << line;
}

TEST(SilentInstrument, AnUnansweredCommandIsReportedTheRestOfItsSequenceIsNotSentAndPollingBacksOff) {
    visa_seam::removeAllScripted();
    RelayedSupply supply;
    ASSERT_TRUE(supply.sim->started());
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        // A voltage reading shows the link is up and polling has run before the relay goes silent.
        ASSERT_TRUE(processEventsUntil([] { return rotationReading.voltage.has_value(); }, 3000));
        supply.relay.setSilent(true);
        supply.relay.clearLines();
        LoopWatch loopWatch;
        loopWatch.start();
        ui_seam::pressButton(mainPanel, MAIN_OUTPUT);
        loopWatch.stop();
        loopWatch.report();
        EXPECT_LT(loopWatch.longestWithoutBeat(), kRepaintBound);
        EXPECT_LT(loopWatch.longestWithoutPaint(), kRepaintBound);
        EXPECT_TRUE(loopWatch.linkTextSeen(kLinkWaitingText));

        const std::vector<std::string> lines = supply.relay.linesSent();
        // Only the OUTPUT1:STATE command and the *STB1? query pass the relay; the query's silence
        // keeps the rest of the sequence unsent.
        ASSERT_EQ(lines.size(), 2u) << "the error query after the unanswered status query is not sent";
        EXPECT_TRUE(startsWith(lines[0], "OUTPUT1:STATE"));
        EXPECT_EQ(lines[1], "*STB1?");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkNotAnsweringText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Not sent: the instrument does not answer");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), kNotAvailableText);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_MEAS, ATTR_LABEL_COLOR), kGreyedReading);

        // The unit answers again: polling finds it, and the link is back.
        supply.relay.setSilent(false);
        // Up to 20 s is allowed, since polling backs off after the unanswered query before it
        // tries again.
        EXPECT_TRUE(processEventsUntil(
            [] {
                return linkState == LinkState::Connected && rotationReading.voltage.has_value() &&
                       rotationReading.current.has_value();
            },
            20000));
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkConnectedText);
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(SilentInstrument, AMeasurementNeverAnsweredIsNotAvailableWhileTheOtherReadingsGoOn) {
    visa_seam::removeAllScripted();
    // This simulator answers everything except MEAS:VOLT?, so only the voltage reading waits.
    SimProcess sim({"--never-answer", "MEAS:VOLT?"});
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        sim.command("SOURCE1:VOLTAGE 5");
        sim.command("OUTPUT1:STATE 1");
        // Phase 0 makes the next tick read the voltage, the query that never gets an answer.
        measPhase = 0;
        LoopWatch loopWatch;
        loopWatch.start();
        ui_seam::tick(mainPanel, MAIN_TIMER);  // the voltage, which never comes
        loopWatch.stop();
        loopWatch.report();
        EXPECT_LT(loopWatch.longestWithoutPaint(), kRepaintBound);
        EXPECT_FALSE(rotationReading.voltage.has_value());
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_VOLT_MEAS, ATTR_LABEL_COLOR), kGreyedReading);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkNotAnsweringText);

        // After polling's back-off the current comes, 5 V over the 2 ohm load.
        ASSERT_TRUE(processEventsUntil([] { return rotationReading.current.has_value(); }, 5000));
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), "2.50");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText) << "never a number it did not read";
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkConnectedText);
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(LostLink, ReconnectsWithoutAResetWhenTheSimulatorIsBackOnTheSameAddress) {
    visa_seam::removeAllScripted();
    RelayedSupply supply;
    ASSERT_TRUE(supply.sim->started());
    std::unique_ptr<SimProcess> restarted;
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        ui_seam::pressButton(mainPanel, MAIN_OUTPUT);
        ASSERT_EQ(outputState, 1);
        ASSERT_TRUE(processEventsUntil(
            [] { return rotationReading.voltage.has_value() && rotationReading.condition.has_value(); }, 3000));
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 1);

        // Destroying the SimProcess kills the simulator. forwardTo(0) then makes the relay close
        // new connections, as an address with no listener would.
        supply.sim.reset();  // killed
        supply.relay.forwardTo(0);
        ASSERT_TRUE(processEventsUntil([] { return linkState == LinkState::Lost; }, 5000));
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkLostText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CURR_MEAS), kNotAvailableText);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_RECONNECT_BUTTON, ATTR_DIMMED), 0);
        // Nothing the panel shows of the unit claims a state it does not know.
        for (int control : {MAIN_OUTPUT, MAIN_ISO_RELAY, MAIN_SENSE_RELAY})
            expectSwitchNotKnown(control, kSwitchLinkLostText);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CC_LED), 0);

        // An operator command is refused visibly while disconnected.
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 7.0);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Not sent: the connection to the instrument is lost");

        restarted = std::make_unique<SimProcess>();
        ASSERT_TRUE(restarted->started());
        // The new unit is given 3.5 V directly. The panel later showing 3.5, not 7.0, proves it
        // read the unit's value.
        restarted->command("SOURCE1:VOLTAGE 3.5");  // what the unit holds
        // Lines are cleared before the relay forwards to the restarted simulator, so only the
        // reconnect's lines are checked.
        supply.relay.clearLines();
        supply.relay.forwardTo(restarted->port());
        ASSERT_TRUE(processEventsUntil(
            [] { return linkState == LinkState::Connected && rotationReading.voltage.has_value(); }, 10000))
            << "the background reconnect";
        const std::vector<std::string> lines = supply.relay.linesSent();
        // The identity query in the recorded lines shows the panel reopened the session on its
        // own.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "*IDN1?"), lines.end());
        for (const std::string &line : lines) {
            EXPECT_FALSE(startsWith(line, "*RST")) << "no reset on reconnect";
            EXPECT_FALSE(startsWith(line, "SOURCE1:VOLTAGE ")) << "no setpoint sent on reconnect: " << line;
        }
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_VOLT_SET), 3.5) << "the field shows the unit's value again";
        EXPECT_DOUBLE_EQ(voltSetting, 3.5);
        expectSwitchKnown(MAIN_OUTPUT, 0);  // the restarted unit's output is off
        EXPECT_EQ(ctrlText(mainPanel, MAIN_LINK_TEXT), kLinkConnectedText);
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_RECONNECT_BUTTON, ATTR_DIMMED), 1);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
}

TEST(Trips, AnOvpTripShowsTheTripTheOutputSwitchOffAndNoRegulationLamp) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 5.0);
        ui_seam::pressButton(mainPanel, MAIN_OUTPUT);
        ASSERT_EQ(outputState, 1);
        // The phase is set to 4 before each tick, so both ticks run the same step of the
        // measurement rotation.
        measPhase = 4;
        ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 1);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_TRIP_TEXT), " ");

        ASSERT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_OVP_SET), ovpSetting);
        // The new protection must differ from the current one, so reading 3.0 afterwards can only
        // come from a read-back.
        ASSERT_NE(ovpSetting, 3.0);
        // From another program: the protection below the output, and other soft limits.
        sim.command("SOURCE1:VOLTAGE:LIMIT 20");
        sim.command("SOURCE1:VOLTAGE:PROTECTION 3");  // the unit trips
        measPhase = 4;
        ui_seam::tick(mainPanel, MAIN_TIMER);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_TRIP_TEXT), "OVP tripped");
        EXPECT_DOUBLE_EQ(ovpSetting, 3.0) << "read back after the trip";
        EXPECT_DOUBLE_EQ(ctrlDouble(mainPanel, MAIN_OVP_SET), 3.0);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), "20.00");
        EXPECT_EQ(outputState, 0) << "read back after the trip";
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_OUTPUT), 0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CV_LED), 0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_CC_LED), 0);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText) << "read before the trip";
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(MissingUnit, IsNotPolledAndAPresentUnitAfterItIsReadInFullWithEarlierErrorsKept) {
    visa_seam::removeAllScripted();
    SimProcess sim;  // units 1 and 2
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        // The simulator has only units 1 and 2, so channel 3 is missing.
        ui_seam::commitText(mainPanel, MAIN_CHANNEL, "3");
        ASSERT_TRUE(unitMissing);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), kNotAvailableText);
        EXPECT_TRUE(std::isnan(ctrlDouble(mainPanel, MAIN_CURR_SET))) << "no setpoint shown for a missing unit";

        // Polling leaves the missing unit alone: nothing queues in the error queue.
        const int phase = measPhase;
        // The predicate never holds, so this only runs the event loop for 600 ms; an unchanged
        // measPhase shows no polling took place.
        processEventsUntil([] { return false; }, 600);
        EXPECT_EQ(measPhase, phase);
        // SCPI's no-error entry starts with "0,", so querying the missing unit queued nothing.
        EXPECT_EQ(sim.command("SYSTEM:ERROR?").rfind("0,", 0), 0u);

        // An entry queued before the change by another client's query of a missing unit.
        sim.command("*IDN5?");
        ui_seam::commitText(mainPanel, MAIN_CHANNEL, "2");
        EXPECT_FALSE(unitMissing);
        EXPECT_NE(ctrlText(mainPanel, MAIN_ID_TEXT).find("VQX8-125"), std::string::npos);
        expectSetpointLimits(8.0, 125.0, 8.8);
        EXPECT_FALSE(std::isnan(ctrlDouble(mainPanel, MAIN_CURR_SET)));
        EXPECT_NE(ctrlText(mainPanel, MAIN_ERROR_TEXT).find("queued before: Hardware missing"), std::string::npos)
            << ctrlText(mainPanel, MAIN_ERROR_TEXT);
        ASSERT_TRUE(processEventsUntil([] { return rotationReading.current.has_value(); }, 3000))
            << "the present unit is polled";
    });
    EXPECT_EQ(run.exitCode, 0);
}

// A simulator that closes every connection after a few lines: the panel
// notices each loss, reconnects on its own, and reads again, without ever
// resetting the unit.
TEST(LostLink, AConnectionClosedAgainAndAgainIsReopenedEachTime) {
    visa_seam::removeAllScripted();
    RelayedSupply supply;
    // The default simulator is replaced by one that closes connections after a line count; the
    // relay is then pointed at the new port.
    supply.sim = std::make_unique<SimProcess>(std::vector<std::string>{"--close-after", "60"});
    supply.relay.forwardTo(supply.sim->port());
    ASSERT_TRUE(supply.sim->started());
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        // The lines are cleared after start-up, so any *RST recorded afterwards would come from a
        // reconnect.
        supply.relay.clearLines();  // the start-up's reset is the only one
        int losses = 0;
        bool wasLost = false;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                // Losses are counted on the change into Lost, not on every check that still sees
                // Lost, so each dropped connection counts once.
                if (linkState == LinkState::Lost && !wasLost) ++losses;
                wasLost = linkState == LinkState::Lost;
                return losses >= 2 && linkState == LinkState::Connected && rotationReading.voltage.has_value();
            },
            20000))
            << losses << " losses seen";
        for (const std::string &line : supply.relay.linesSent()) EXPECT_FALSE(startsWith(line, "*RST")) << line;
    });
    EXPECT_EQ(run.exitCode, 0);
}
