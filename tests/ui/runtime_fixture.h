// A fresh runtime for each test: the application object (offscreen), the
// test callbacks registered by name, scripted popups, and a record of every
// callback call.
#ifndef QARNEL_TESTS_UI_RUNTIME_FIXTURE_H
#define QARNEL_TESTS_UI_RUNTIME_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <vector>

struct CallbackCall {
    int panel;
    int control;
    int event;
    bool argumentsPlain;  // callback data null, event data 0 and 0
    bool operator==(const CallbackCall &) const = default;
};

// Controls of "Controls.uir".
enum ControlsPanelId {
    VOLT_SET = 1,
    GPIB_ADDR = 2,
    INTERFACE = 3,
    OUTPUT = 4,
    SENSE_RELAY = 5,
    RESET = 6,
    CHANNEL = 7,
    HOST = 8,
    ID_TEXT = 9,
    CV_LED = 10,
    VOLT_MEAS = 11,
    MEASURE_TIMER = 12,
    PULSE_TIMER = 13,
    QUIT = 14,
};

// Controls of "Popup.uir".
enum PopupPanelId { POPUP_LEVEL = 2, POPUP_OK = 3 };

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Binds "Record", "QuitLoop" and "RemoveAndQuit" to the test's callbacks.
    static void registerTestCallbacks();
    // Loads "Controls.uir" and shows it.
    int showControlsPanel();
    // Calls of the "Record" callback so far, of the given event only.
    static std::vector<CallbackCall> calls(int event);
    static int commits(int control);
    static void clearCalls();
    // Processes events until `done` holds (true) or 10 s have passed (false).
    static bool processEventsUntil(const std::function<bool()> &done);
};

// With "Controls.uir" loaded and shown as `panel`.
class ControlsPanelTest : public RuntimeTest {
protected:
    int panel = 0;
    void SetUp() override;
};

#endif
