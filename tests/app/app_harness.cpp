#include "app_harness.h"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "globals.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "userif_panel.h"

namespace app_harness {
namespace {

// Actions posted for one run must not act on a later one: a run that ends
// before its loops start leaves them queued.
int runGeneration = 0;

// No run of the whole panel takes this long; a hung loop is ended and failed.
int watchdogMilliseconds = 30000;

bool panelShown(int panel) {
    QWidget *widget = panel > 0 ? ui_seam::panelWidget(panel) : nullptr;
    return widget && widget->isVisible();
}

// Runs `action` once `panel()` is shown, within the same run only.
void whenShown(int generation, std::function<int()> panel, std::function<void()> action) {
    ui_seam::post([generation, panel, action] {
        if (generation != runGeneration) return;
        if (!panelShown(panel())) {
            whenShown(generation, panel, action);
            return;
        }
        action();
    });
}

// As an operator does: a field is typed into while its interface is chosen
// (the others are dimmed), then the wanted interface is chosen.
void chooseInterface(const InterfaceChoice &choice) {
    if (!choice.okOnly) {
        auto setField = [](int interface, int control, int value) {
            if (ctrlInt(userIFPanel, control) == value) return;
            ui_seam::commitValue(userIFPanel, USERIF_INTERFACE, interface);
            ui_seam::commitValue(userIFPanel, control, value);
        };
        setField(1, USERIF_GPIB_ADDR, choice.gpibAddr);
        setField(2, USERIF_COM_PORT, choice.comPort);
        setField(3, USERIF_TCP_PORT, choice.tcpPort);
        if (ctrlText(userIFPanel, USERIF_TCP_HOST) != choice.tcpHost) {
            ui_seam::commitValue(userIFPanel, USERIF_INTERFACE, 3);
            ui_seam::commitText(userIFPanel, USERIF_TCP_HOST, choice.tcpHost);
        }
        ui_seam::commitValue(userIFPanel, USERIF_INTERFACE, choice.interfaceSel);
    }
    if (choice.beforeOk) choice.beforeOk();
    ui_seam::pressButton(userIFPanel, USERIF_OK);
}

void armWatchdog(QObject *context, int generation) {
    QTimer::singleShot(watchdogMilliseconds, context, [context, generation] {
        if (generation != runGeneration) return;
        ADD_FAILURE() << "the front panel did not finish; ending its event loop";
        QuitUserInterface(0);
        armWatchdog(context, generation);
    });
}

}  // namespace

InterfaceChoice noInstrument() { return InterfaceChoice{}; }

InterfaceChoice gpib(int address) {
    InterfaceChoice choice;
    choice.interfaceSel = 1;
    choice.gpibAddr = address;
    return choice;
}

InterfaceChoice serial(int port) {
    InterfaceChoice choice;
    choice.interfaceSel = 2;
    choice.comPort = port;
    return choice;
}

InterfaceChoice lan(const std::string &host, int port) {
    InterfaceChoice choice;
    choice.interfaceSel = 3;
    choice.tcpHost = host;
    choice.tcpPort = port;
    return choice;
}

namespace {

// One whole run of the panel: `arrange` posts what happens once the event
// loop runs; the run ends when the program returns.
RunResult runProgram(const std::vector<std::string> &arguments,
                     const std::function<void(int generation, RunResult &result)> &arrange) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    resetAppGlobals();
    ui_seam::reset();
    ui_seam::setScriptedPopups(true);
    ui_seam::clearPopupsShown();

    const int generation = ++runGeneration;
    RunResult result;
    arrange(generation, result);

    std::vector<std::string> texts = {"QARNEL"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    result.exitCode = qarnelMain(static_cast<int>(texts.size()), argv.data());
    ++runGeneration;  // whatever is still queued belongs to no run
    result.popups = ui_seam::popupsShown();
    return result;
}

void actInMainLoop(int generation, RunResult &result, const std::function<void()> &inMainLoop) {
    // The main panel shows before the start-up has read the unit into it;
    // the main loop begins once it has (measurements are then on).
    whenShown(
        generation, [] { return measureOn == 1 ? mainPanel : 0; },
        [&result, inMainLoop] {
            result.mainLoopReached = true;
            if (inMainLoop) inMainLoop();
            ui_seam::pressButton(mainPanel, MAIN_QUIT_BUTTON);
        });
}

// Answers the interface popup each time it shows: the choice of that
// showing, then waits for the next showing while choices are left (OK
// removes the popup; a failed open loads it afresh).
void answerInterfacePopup(int generation, std::shared_ptr<const std::vector<InterfaceChoice>> choices,
                          std::size_t showing) {
    whenShown(
        generation, [] { return userIFPanel; },
        [generation, choices, showing] {
            chooseInterface((*choices)[showing]);
            if (showing + 1 < choices->size()) answerInterfacePopup(generation, choices, showing + 1);
        });
}

}  // namespace

RunResult runQarnelChoosing(const std::vector<std::string> &arguments, const std::vector<InterfaceChoice> &choices,
                            const std::function<void()> &inMainLoop, const std::function<void()> &beforeStart) {
    std::unique_ptr<QObject> watchdogContext = std::make_unique<QObject>();
    RunResult run = runProgram(arguments, [&](int generation, RunResult &result) {
        if (beforeStart) beforeStart();
        ui_seam::post([&watchdogContext, generation] {
            if (generation == runGeneration) armWatchdog(watchdogContext.get(), generation);
        });
        if (!choices.empty())
            answerInterfacePopup(generation, std::make_shared<const std::vector<InterfaceChoice>>(choices), 0);
        actInMainLoop(generation, result, inMainLoop);
    });
    watchdogContext.reset();
    return run;
}

RunResult runQarnel(const InterfaceChoice &choice, const std::function<void()> &inMainLoop) {
    return runQarnelChoosing({}, {choice}, inMainLoop);
}

RunResult runQarnelWithArguments(const std::vector<std::string> &arguments, const std::function<void()> &inMainLoop) {
    return runQarnelChoosing(arguments, {}, inMainLoop);
}

void setRunLimit(int seconds) { watchdogMilliseconds = seconds * 1000; }

bool processEventsUntil(const std::function<bool()> &condition, int limitMilliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= limitMilliseconds) return false;
        ui_seam::processEventsFor(10);
    }
    return true;
}

std::string ctrlText(int panel, int control) {
    char text[256] = {};
    GetCtrlVal(panel, control, text);
    return text;
}

double ctrlDouble(int panel, int control) {
    double value = 0.0;
    GetCtrlVal(panel, control, &value);
    return value;
}

int ctrlInt(int panel, int control) {
    int value = 0;
    GetCtrlVal(panel, control, &value);
    return value;
}

double ctrlAttributeDouble(int panel, int control, int attribute) {
    double value = 0.0;
    GetCtrlAttribute(panel, control, attribute, &value);
    return value;
}

int ctrlAttributeInt(int panel, int control, int attribute) {
    int value = 0;
    GetCtrlAttribute(panel, control, attribute, &value);
    return value;
}

}  // namespace app_harness
