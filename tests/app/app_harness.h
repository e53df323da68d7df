// Runs the whole front panel in-process on the offscreen platform, the way an
// operator would: chooses the connection in the interface popup, presses OK,
// acts inside the main event loop once the main panel is shown, and presses
// Quit. Modal popups are answered by the runtime's test seam.
#ifndef QARNEL_TEST_APP_HARNESS_H
#define QARNEL_TEST_APP_HARNESS_H

#include <functional>
#include <string>
#include <vector>

#include "uiruntime.h"
#include "uiruntime_test_seam.h"

namespace app_harness {

struct InterfaceChoice {
    int interfaceSel = 0;  // 0 none, 1 GPIB, 2 serial, 3 LAN
    int gpibAddr = 5;
    int comPort = 1;
    int tcpPort = 5025;
    std::string tcpHost = "127.0.0.1";
    // Press OK without touching any field: the panel file's values count.
    bool okOnly = false;
    // Runs in the interface popup's event loop after the fields are set and
    // before OK is pressed.
    std::function<void()> beforeOk;
};

InterfaceChoice noInstrument();
InterfaceChoice gpib(int address);
InterfaceChoice serial(int port);
InterfaceChoice lan(const std::string &host, int port);

struct RunResult {
    int exitCode = 0;
    bool mainLoopReached = false;  // the main panel was shown and the actions ran
    std::vector<ui_seam::PopupRecord> popups;
};

// Starts from fresh globals and a fresh runtime, runs qarnelMain and returns
// its exit code. `inMainLoop` runs inside the main event loop; Quit is pressed
// after it. The fresh start clears scripted popup answers, so script them
// inside `inMainLoop`.
RunResult runQarnel(const InterfaceChoice &choice, const std::function<void()> &inMainLoop = {});

// The same with `arguments` after the program name on the command line
// (--resource NAME, --no-instrument): no interface popup is shown.
RunResult runQarnelWithArguments(const std::vector<std::string> &arguments,
                                 const std::function<void()> &inMainLoop = {});

// The general form: `arguments` on the command line, and the interface
// popup answered with `choices` in turn each time it is shown (after a
// connection that could not be opened it is shown again). A showing beyond
// the choices is left unanswered: the run's watchdog ends it, failed.
// `beforeStart` runs after the fresh start, before the program: scripted
// answers for popups shown before any event loop runs.
RunResult runQarnelChoosing(const std::vector<std::string> &arguments, const std::vector<InterfaceChoice> &choices,
                            const std::function<void()> &inMainLoop = {},
                            const std::function<void()> &beforeStart = {});

// A run of the panel that lasts longer than this many seconds (30 unless
// set) is taken as hung: its watchdog ends it, failed. A benchmark that
// measures inside the main loop for longer sets its own limit.
void setRunLimit(int seconds);

// Inside the main loop: lets the event loop run (timers tick, repaints)
// until `condition` holds or `limitMilliseconds` have passed; true when it holds.
bool processEventsUntil(const std::function<bool()> &condition, int limitMilliseconds);

// Readers of the main panel's controls, for checks inside `inMainLoop`.
std::string ctrlText(int panel, int control);
double ctrlDouble(int panel, int control);
int ctrlInt(int panel, int control);
double ctrlAttributeDouble(int panel, int control, int attribute);
int ctrlAttributeInt(int panel, int control, int attribute);

}  // namespace app_harness

#endif
