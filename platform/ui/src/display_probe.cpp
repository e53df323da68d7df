#include "display_probe.h"

#include <QGuiApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui_runtime {

namespace {

constexpr auto probeTimeLimit = std::chrono::seconds(10);

std::string requestedPlatform(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return argv[i + 1];
    }
    const char *fromEnvironment = std::getenv("QT_QPA_PLATFORM");
    return fromEnvironment ? fromEnvironment : "";
}

bool environmentSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

// The first platform named ("xcb:option" and "wayland;xcb" forms included).
std::string firstPlatformName(const std::string &request) {
    return request.substr(0, request.find_first_of(";:"));
}

// A child process opens the display the way the program would; when Qt
// cannot, it aborts there instead of here.
bool displayOpensInChild(int argc, char **argv) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, STDERR_FILENO);
        int childArgc = argc;
        QGuiApplication probe(childArgc, argv);
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + probeTimeLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool displayAvailable(int argc, char **argv) {
    const std::string platform = firstPlatformName(requestedPlatform(argc, argv));
    if (platform == "offscreen" || platform == "minimal") return true;
    if (platform.empty() && !environmentSet("DISPLAY") && !environmentSet("WAYLAND_DISPLAY")) return false;
    if (platform == "xcb" && !environmentSet("DISPLAY")) return false;
    return displayOpensInChild(argc, argv);
}

}  // namespace ui_runtime
