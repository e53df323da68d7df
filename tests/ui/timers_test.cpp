// Timer controls: ticks reach the callback as event 15 while the timer is
// enabled and its panel shown, and none while timer callbacks are suspended.
#include <algorithm>

#include "runtime_fixture.h"
#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

class Timers : public ControlsPanelTest {
protected:
    static int ticks(int control) {
        int count = 0;
        for (const CallbackCall &call : calls(EVENT_TIMER_TICK)) count += call.control == control;
        return count;
    }
};

TEST_F(Timers, EnabledTimerTicksIntoItsCallback) {
    ASSERT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 3; }));
    EXPECT_EQ(calls(EVENT_TIMER_TICK).front(), (CallbackCall{panel, MEASURE_TIMER, EVENT_TIMER_TICK, true}));
    EXPECT_EQ(ticks(PULSE_TIMER), 0) << "disabled in the file";
    EXPECT_TRUE(calls(EVENT_COMMIT).empty());
}

TEST_F(Timers, NoTicksWhileSuspendedAndTicksAgainAfterResuming) {
    SuspendTimerCallbacks();
    SuspendTimerCallbacks();  // one state, not a count
    EXPECT_TRUE(ui_seam::timerCallbacksSuspended());
    ui_seam::processEventsFor(60);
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
    clearCalls();
    ASSERT_TRUE(processEventsUntil([] { return ticks(PULSE_TIMER) >= 2; }));
    EXPECT_EQ(ticks(MEASURE_TIMER), 0);
}

TEST_F(Timers, AnIntervalOfZeroOrBelowStopsTheTimer) {
    for (double interval : {0.0, -1.0}) {
        SetCtrlAttribute(panel, MEASURE_TIMER, ATTR_INTERVAL, interval);
        clearCalls();
        ui_seam::processEventsFor(60);
        EXPECT_EQ(ticks(MEASURE_TIMER), 0) << interval;
    }
    SetCtrlAttribute(panel, MEASURE_TIMER, ATTR_INTERVAL, 0.01);
    EXPECT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 1; }));
}

TEST_F(Timers, AHiddenPanelsTimerDoesNotTick) {
    int hidden = LoadPanel(0, "Controls.uir", 1);
    ASSERT_GT(hidden, 0);
    ASSERT_TRUE(processEventsUntil([] { return ticks(MEASURE_TIMER) >= 3; }));
    for (const CallbackCall &call : calls(EVENT_TIMER_TICK)) EXPECT_EQ(call.panel, panel);
}

TEST_F(Timers, ABusyTickCallbackGetsNoTickBeneathItself) {
    static int depth = 0, deepest = 0, busyTicks = 0;
    depth = deepest = busyTicks = 0;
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
    DiscardPanel(panel);
    clearCalls();
    ui_seam::processEventsFor(60);
    EXPECT_TRUE(calls(EVENT_TIMER_TICK).empty());
}

}  // namespace
