// korvatep-gateway: one owner of the link to a chain, serving many clients.
// Parses the command line, binds its ports, opens the link and waits until
// the chain answers, then serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

#include "gateway_core.h"
#include "gateway_options.h"
#include "listen_socket.h"
#include "raw_socket_service.h"
#include "visa_link.h"
#include "vxi11_service.h"

using namespace gateway;

namespace {

constexpr int exitCannotServe = 1;
// How often the wait for the link checks for SIGINT or SIGTERM: 200 ms.
constexpr timespec signalPoll{0, 200'000'000};

// One raw-socket port: its option, the word announced on stdout, the priority its clients'
// messages get, and its address; an empty address means the port is not opened.
struct Port {
    const char *option;
    const char *announcement;
    Priority priority;
    const std::string *address;
};

}  // namespace

int main(int argc, char **argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (const std::optional<int> status = service::stopBeforeRunning(commandLine.outcome, commandLine.text,
                                                                     "korvatep-gateway")) {
        return *status;
    }
    const Options &options = commandLine.options;
    // A write to a vanished client then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Held in every thread started from here on; the main thread takes them.
    const sigset_t signals = service::blockSignalsForMainThread({SIGINT, SIGTERM});

    const Port ports[] = {
        {"--listen", "listening", Priority::Normal, &options.listen},
        {"--listen-background", "listening-background", Priority::Background, &options.listenBackground},
    };
    std::vector<Listener> listeners;
    std::vector<std::string> announcements;
    // Ports are bound before the link opens, so a taken port fails at once; on a failure the
    // sockets already opened are closed here, since no service owns them yet.
    for (const Port &port : ports) {
        if (port.address->empty()) continue;
        ListenAddress address;
        parseListenAddress(*port.address, address);
        std::string why;
        const int socket = listenOn(address.host, address.port, why);
        if (socket < 0) {
            std::fprintf(stderr, "korvatep-gateway: cannot serve on %s: %s\n", port.address->c_str(), why.c_str());
            for (const Listener &listener : listeners) close(listener.socket);
            return exitCannotServe;
        }
        listeners.push_back({socket, port.priority});
        // The announced port comes from boundPort, so a requested port 0 reports the one the
        // system chose.
        announcements.push_back(std::string(port.announcement) + " " + address.host + " " +
                                std::to_string(boundPort(socket)));
    }

    EventLog log = EventLog::toStandardError();
    Core core(std::make_unique<VisaLink>(options.resource, options.timeout), log,
              CoreSettings{.maxQueuedPerClient = options.limits.maxQueuedLines,
                           .linkTimeout = options.timeout,
                           .shareWindow = options.shareReplies});
    // Clients are served only once the chain has answered.
    int signal = 0;
    while (core.linkState() != LinkState::Up) {
        // Returns a signal number, or -1 after 200 ms, letting the loop recheck the link state.
        signal = sigtimedwait(&signals, nullptr, &signalPoll);
        if (signal > 0) {
            for (const Listener &listener : listeners) close(listener.socket);
            return 0;
        }
    }
    std::unique_ptr<Vxi11Service> vxi11;
    if (!options.vxi11.empty()) {
        vxi11 = std::make_unique<Vxi11Service>(core, log, options);
        std::string why;
        // Started before the raw-socket service; the listeners are still unowned on failure, so
        // they are closed here.
        if (!vxi11->start(announcements, why)) {
            std::fprintf(stderr, "korvatep-gateway: cannot serve VXI-11: %s\n", why.c_str());
            for (const Listener &listener : listeners) close(listener.socket);
            return exitCannotServe;
        }
    }
    RawSocketService rawSockets(core, log, std::move(listeners), options.allowed, options.limits);
    // The announcements are printed and flushed only once every service runs, so a reader of
    // stdout sees them only when the gateway can serve.
    for (const std::string &announcement : announcements) std::printf("%s\n", announcement.c_str());
    std::fflush(stdout);
    // Loops until sigwait succeeds; then main returns and the services, core and link are
    // destroyed in reverse order of creation.
    while (sigwait(&signals, &signal) != 0) {
    }
    return 0;
}
