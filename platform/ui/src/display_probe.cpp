#include "display_probe.h"

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ui_runtime {

namespace {

constexpr const char *fallbackPlatform = "offscreen";

struct PlatformRequest {
    std::string platforms;   // "name[:options][;name...]"
    int argumentIndex = -1;  // where in argv it was given, if there
};

bool containsIgnoringCase(const char *text, const char *part) {
    if (!text) return false;
    std::string lower(text);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(part) != std::string::npos;
}

// Qt's own choice when nothing is asked for.
std::string defaultPlatforms() {
    const char *session = std::getenv("XDG_SESSION_TYPE");
    const bool gnome = containsIgnoringCase(std::getenv("XDG_CURRENT_DESKTOP"), "gnome") ||
                       containsIgnoringCase(std::getenv("XDG_SESSION_DESKTOP"), "gnome");
    return session && std::strcmp(session, "wayland") == 0 && !gnome ? "wayland;xcb" : "xcb";
}

// In Qt's order of precedence: the command line, the environment, the default.
PlatformRequest findRequest(int argc, char **argv) {
    PlatformRequest request;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            request.platforms = argv[i + 1];
            request.argumentIndex = i + 1;
        }
    }
    if (request.argumentIndex >= 0) return request;
    const char *fromEnvironment = std::getenv("QT_QPA_PLATFORM");
    request.platforms = fromEnvironment && *fromEnvironment ? fromEnvironment : defaultPlatforms();
    return request;
}

bool namesDisplaylessPlatform(const std::string &platforms) {
    std::size_t start = 0;
    while (start <= platforms.size()) {
        const std::size_t end = std::min(platforms.find(';', start), platforms.size());
        const std::string name = platforms.substr(start, std::min(platforms.find(':', start), end) - start);
        if (name == "offscreen" || name == "minimal") return true;
        start = end + 1;
    }
    return false;
}

// Qt's messages while the application is made: passed on when it is made
// on the display asked for, dropped when it fell back.
struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};
std::vector<HeldMessage> heldMessages;
QtMessageHandler handlerBefore = nullptr;

void passOnHeldMessages() {
    qInstallMessageHandler(handlerBefore);
    std::vector<HeldMessage> messages;
    messages.swap(heldMessages);
    for (const HeldMessage &message : messages) {
        const QMessageLogContext context(message.file.c_str(), message.line, message.function.c_str(),
                                         message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    heldMessages.push_back({type, context.file ? context.file : "", context.function ? context.function : "",
                            context.category ? context.category : "", context.line, text});
    // Qt ends the program after a fatal message: everything said goes out first.
    if (type == QtFatalMsg) passOnHeldMessages();
}

// The environment variable as it was, to be put back.
class SavedVariable {
public:
    explicit SavedVariable(const char *name) : name_(name) {
        if (const char *value = std::getenv(name)) value_ = value;
    }
    ~SavedVariable() {
        if (value_)
            ::setenv(name_, value_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> value_;
};

}  // namespace

bool makeApplicationOnDisplay(int &argc, char **argv) {
    const PlatformRequest request = findRequest(argc, argv);
    if (namesDisplaylessPlatform(request.platforms)) {
        new QApplication(argc, argv);
        return true;
    }
    // QApplication keeps argv for its life; so does this text.
    static std::string withFallback;
    withFallback = request.platforms + ";" + fallbackPlatform;
    {
        SavedVariable platformVariable("QT_QPA_PLATFORM");
        if (request.argumentIndex >= 0)
            argv[request.argumentIndex] = withFallback.data();
        else
            ::setenv("QT_QPA_PLATFORM", withFallback.c_str(), 1);
        handlerBefore = qInstallMessageHandler(holdMessage);
        new QApplication(argc, argv);
    }
    if (QGuiApplication::platformName() != QLatin1String(fallbackPlatform)) {
        passOnHeldMessages();
        return true;
    }
    qInstallMessageHandler(handlerBefore);
    heldMessages.clear();
    delete QApplication::instance();
    return false;
}

}  // namespace ui_runtime
