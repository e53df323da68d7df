/*
 * Gives each UI test a fresh runtime and a shared record of callback calls. SetUp initialises the
 * runtime, binds the three test callbacks by name, resets the seam, turns on scripted popups and
 * empties the record. The callbacks append to one file-level vector, which calls and commits
 * filter by event and by control. ControlsPanelTest runs that SetUp and then loads and shows the
 * controls panel. processEventsUntil polls the event loop in 5 ms slices until a condition holds
 * or 10 s pass.
 */
#include "runtime_fixture.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <iterator>

#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace {

// The vector is shared by every test and emptied only by clearCalls, which SetUp calls before each
// test.
std::vector<CallbackCall> recorded;

int Record(int panel, int control, int event, void *callbackData, int eventData1, int eventData2) {
    // The last field is true only when the callback data is null and both event data values are
    // zero.
    recorded.push_back({panel, control, event, callbackData == nullptr && eventData1 == 0 && eventData2 == 0});
    return 0;
}

int QuitLoop(int panel, int control, int event, void *, int, int) {
    recorded.push_back({panel, control, event, true});
    // Only a commit ends the loop, passing the control id as the loop's result; other events are
    // just recorded.
    if (event == EVENT_COMMIT) QuitUserInterface(control);
    return 0;
}

int RemoveAndQuit(int panel, int control, int event, void *, int, int) {
    recorded.push_back({panel, control, event, true});
    if (event != EVENT_COMMIT) return 0;
    // Removes every installed popup first, then ends the loop with 0.
    RemovePopup(1);
    QuitUserInterface(0);
    return 0;
}

const UICallbackBinding testCallbacks[] = {
    {"Record", Record},
    {"QuitLoop", QuitLoop},
    {"RemoveAndQuit", RemoveAndQuit},
};

}  // namespace

void RuntimeTest::SetUp() {
    static char name[] = "ui_tests";
    static char *argv[] = {name, nullptr};
    // Initialisation must report 1 on every test's SetUp, not just the first.
    ASSERT_EQ(InitUIRuntime(0, argv, 0), 1);
    registerTestCallbacks();
    ui_seam::reset();
    ui_seam::setScriptedPopups(true);
    clearCalls();
}

void RuntimeTest::registerTestCallbacks() { RegisterCallbacks(testCallbacks, std::size(testCallbacks)); }

void RuntimeTest::TearDown() { ui_seam::reset(); }

int RuntimeTest::showControlsPanel() {
    int panel = LoadPanel(0, "Controls.uir", 1);
    EXPECT_GT(panel, 0);
    // The panel is shown only when the load succeeded; a failed handle is returned unchanged.
    if (panel > 0) DisplayPanel(panel);
    return panel;
}

std::vector<CallbackCall> RuntimeTest::calls(int event) {
    std::vector<CallbackCall> matching;
    std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(matching),
                 [event](const CallbackCall &call) { return call.event == event; });
    return matching;
}

int RuntimeTest::commits(int control) {
    auto all = calls(EVENT_COMMIT);
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [control](const CallbackCall &call) { return call.control == control; }));
}

void RuntimeTest::clearCalls() { recorded.clear(); }

bool RuntimeTest::processEventsUntil(const std::function<bool()> &done) {
    // The condition is checked before each slice, so one that already holds returns true without
    // processing any events.
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        ui_seam::processEventsFor(5);
    }
    return true;
}

void ControlsPanelTest::SetUp() {
    RuntimeTest::SetUp();
    panel = showControlsPanel();
}
