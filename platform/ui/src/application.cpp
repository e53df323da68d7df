// The application object and the event loops.
#include <QApplication>
#include <QEventLoop>

#include <optional>
#include <string>
#include <vector>

#include "display_probe.h"
#include "runtime.h"
#include "uiruntime.h"

namespace ui_runtime {

namespace {

bool runtimeReady = false;

// QApplication keeps references to the argument count and vector for its
// whole life, so they are copied here once.
struct Arguments {
    std::vector<std::string> texts;
    std::vector<char *> pointers;
    int count = 0;

    explicit Arguments(char **argv) {
        for (char **arg = argv; arg && *arg; ++arg) texts.emplace_back(*arg);
        if (texts.empty()) texts.emplace_back("qarnel");
        for (auto &text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        count = static_cast<int>(texts.size());
    }
};

std::vector<QEventLoop *> &runningLoops() {
    static std::vector<QEventLoop *> loops;
    return loops;
}

// A QuitUserInterface made while no loop runs ends the next loop at once.
std::optional<int> pendingQuit;

}  // namespace

bool initialised() { return runtimeReady && QApplication::instance(); }

void resetEventLoops() {
    pendingQuit.reset();
    for (QEventLoop *loop : runningLoops()) loop->exit(0);
}

}  // namespace ui_runtime

int InitUIRuntime(int, char **argv, int) {
    using namespace ui_runtime;
    if (initialised()) return 1;
    if (QApplication::instance()) {
        // Made by the program itself (a test, say): use it.
        runtimeReady = qobject_cast<QApplication *>(QApplication::instance()) != nullptr;
    } else {
        static Arguments *arguments = nullptr;
        if (!arguments) arguments = new Arguments(argv);
        if (!makeApplicationOnDisplay(arguments->count, arguments->pointers.data())) return 0;
        runtimeReady = true;
    }
    if (!runtimeReady) return 0;
    // Panels close through their own buttons; hiding the last window must
    // not end an event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    installMessagePopupHandler();
    return 1;
}

int RunUserInterface() {
    using namespace ui_runtime;
    if (int error = unusable("RunUserInterface")) return error;
    if (pendingQuit) {
        int code = *pendingQuit;
        pendingQuit.reset();
        return code;
    }
    QEventLoop loop;
    runningLoops().push_back(&loop);
    int code = loop.exec();
    runningLoops().pop_back();
    return code;
}

int QuitUserInterface(int returnCode) {
    using namespace ui_runtime;
    if (runningLoops().empty()) {
        pendingQuit = returnCode;
    } else {
        runningLoops().back()->exit(returnCode);
    }
    return 0;
}
