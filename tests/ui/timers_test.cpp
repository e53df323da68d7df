// Timer controls: ticks reach the callback as event 15 while the timer is
// enabled and its panel shown, and none while timer callbacks are suspended.
#include <algorithm>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

class Timers : public ControlsPanelTest {
protected:
    // Counts tick calls for one control, adding 1 for each match and 0 otherwise.
    static int ticks(int control) {
        int count = 0;
        for (const CallbackCall &call : calls(EVENT_TIMER_TICK)) count += call.control == control;
        return count;
    }

    // The Qt timer behind a timer control of the shown panel.
    QTimer *qtTimer(const char *widgetName) const {
        // Finds the control widget by object name on the shown panel, then the first QTimer
        // beneath it. The result is null if either is missing.
        QWidget *control = ui_seam::panelWidget(panel)->findChild<QWidget *>(widgetName);
        return control ? control->findChild<QTimer *>() : nullptr;
    }

    // Counts the timer's own time-outs, delivered to a callback or not: the
    // proof that time enough for ticks has passed.
    struct Timeouts {
        int count = 0;
        QMetaObject::Connection connection;
        explicit Timeouts(QTimer *timer) {
            // The counter is connected straight to QTimer::timeout, so it counts time-outs even
            // when the runtime passes none to a callback. The destructor disconnects, since the
            // lambda captures this.
            connection = QObject::connect(timer, &QTimer::timeout, [this] { ++count; });
        }
        ~Timeouts() { QObject::disconnect(connection); }
    };
};

TEST_F(Timers, EnabledTimerTicksIntoItsCallback) {
    // Waits for three measure ticks, then checks the first carries this panel, the timer control,
    // the tick event and plain arguments.
    ASSERT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 3; }));
    EXPECT_EQ(calls(EVENT_TIMER_TICK).front(), (CallbackCall{panel, MEASURE_TIMER, EVENT_TIMER_TICK, true}));
    EXPECT_EQ(ticks(PULSE_TIMER), 0) << "disabled in the file";
    EXPECT_TRUE(calls(EVENT_COMMIT).empty());
}

TEST_F(Timers, NoTicksWhileSuspendedAndTicksAgainAfterResuming) {
    SuspendTimerCallbacks();
    SuspendTimerCallbacks();  // one state, not a count
    EXPECT_TRUE(ui_seam::timerCallbacksSuspended());
    QTimer *timer = qtTimer("measureTimer");
    ASSERT_NE(timer, nullptr);
    const Timeouts timeouts(timer);
    // Three real time-outs prove ticks had time to fire while suspended, yet none reached the
    // callback.
    ASSERT_TRUE(processEventsUntil([&] { return timeouts.count >= 3; }));
    // A tick driven by hand is dropped while suspended; after resuming, the same hand tick is
    // delivered and real ticks follow.
    ui_seam::tick(panel, MEASURE_TIMER);
    EXPECT_EQ(ticks(MEASURE_TIMER), 0);
    ResumeTimerCallbacks();
    EXPECT_FALSE(ui_seam::timerCallbacksSuspended());
    ui_seam::tick(panel, MEASURE_TIMER);
    EXPECT_EQ(ticks(MEASURE_TIMER), 1);
    EXPECT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 3; }));
}

TEST_F(Timers, EnablingAndDisablingSwitchesTheTimers) {
    SetCtrlAttribute(panel, MEASURE_TIMER, ATTR_ENABLED, 0);
    SetCtrlAttribute(panel, PULSE_TIMER, ATTR_ENABLED, 1);
    // Ticks recorded before the switch are cleared, so the counts reflect only the new enabled
    // states.
    clearCalls();
    ASSERT_TRUE(processEventsUntil([] { return ticks(PULSE_TIMER) >= 2; }));
    EXPECT_EQ(ticks(MEASURE_TIMER), 0);
}

TEST_F(Timers, AnIntervalOfZeroOrBelowStopsTheTimer) {
    QTimer *timer = qtTimer("measureTimer");
    ASSERT_NE(timer, nullptr);
    SetCtrlAttribute(panel, PULSE_TIMER, ATTR_ENABLED, 1);  // ticks beside it, at the same interval
    for (double interval : {0.0, -1.0}) {
        // Both 0 and -1 stop the Qt timer at once. The pulse timer's three ticks prove time passed
        // without a measure tick.
        SetCtrlAttribute(panel, MEASURE_TIMER, ATTR_INTERVAL, interval);
        clearCalls();
        EXPECT_FALSE(timer->isActive()) << interval;
        ASSERT_TRUE(processEventsUntil([] { return ticks(PULSE_TIMER) >= 3; }));
        EXPECT_EQ(ticks(MEASURE_TIMER), 0) << interval;
    }
    SetCtrlAttribute(panel, PULSE_TIMER, ATTR_ENABLED, 0);
    // A positive interval of 0.01 s starts the timer again without touching ATTR_ENABLED.
    SetCtrlAttribute(panel, MEASURE_TIMER, ATTR_INTERVAL, 0.01);
    EXPECT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 1; }));
}

TEST_F(Timers, AHiddenPanelsTimerDoesNotTick) {
    // This second panel is loaded but never displayed, so every tick recorded belongs to the shown
    // panel.
    int hidden = LoadPanel(0, "Controls.uir", 1);
    ASSERT_GT(hidden, 0);
    ASSERT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 3; }));
    for (const CallbackCall &call : calls(EVENT_TIMER_TICK)) EXPECT_EQ(call.panel, panel);
}

TEST_F(Timers, ABusyTickCallbackGetsNoTickBeneathItself) {
    static int depth = 0, deepest = 0, busyTicks = 0;
    depth = deepest = busyTicks = 0;
    // The replacement stays busy for 40 ms per tick while processing events. If the runtime
    // delivered another tick meanwhile, depth would reach 2.
    const UICallbackBinding slow[] = {{"Record", [](int, int, int event, void *, int, int) {
                                           if (event != EVENT_TIMER_TICK) return 0;
                                           ++busyTicks;
                                           deepest = std::max(deepest, ++depth);
                                           ui_seam::processEventsFor(40);  // a modal popup, say
                                           --depth;
                                           return 0;
                                       }}};
    RegisterCallbacks(slow, 1);
    bool ticked = processEventsUntil([] { return busyTicks >= 3; });
    registerTestCallbacks();
    EXPECT_TRUE(ticked);
    EXPECT_EQ(deepest, 1);
}

TEST_F(Timers, ADiscardedPanelsTimerStops) {
    // QPointer turns null if the timer is deleted with the panel, so the wait accepts either a
    // deleted timer or a stopped one.
    const QPointer<QTimer> timer = qtTimer("measureTimer");
    ASSERT_FALSE(timer.isNull());
    DiscardPanel(panel);
    clearCalls();
    ASSERT_TRUE(processEventsUntil([&] { return timer.isNull() || !timer->isActive(); }));
    // Another panel's timer ticks meanwhile; the discarded one never again.
    const int other = LoadPanel(0, "Controls.uir", 1);
    ASSERT_GT(other, 0);
    ASSERT_NE(other, panel);
    DisplayPanel(other);
    ASSERT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 3; }));
    for (const CallbackCall &call : calls(EVENT_TIMER_TICK)) EXPECT_EQ(call.panel, other);
}

}  // namespace
