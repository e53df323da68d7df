// korvatep-exporter: the readings of one or more supplies as Prometheus
// metrics. Parses the command line, serves /metrics over HTTP, polls each
// supply on its own thread, and ends on SIGINT or SIGTERM; SIGHUP scans the
// chains again.
#include <csignal>
#include <cstdio>
#include <memory>

#include <prometheus/text_serializer.h>

#include "exporter_options.h"
#include "exposition.h"
#include "metrics_server.h"
#include "supply_poller.h"
#include "uimessage.h"

using namespace exporter;

namespace {

constexpr int exitCannotServe = 1;

// The driver reports failed opens as a message popup too; the exporter
// retries them and shows the link in its metrics instead.
int quietPopup(const char *, const char *) { return 0; }

// "127.0.0.1:0" with the port the server got: "127.0.0.1 40123".
std::string servedAddress(const std::string &listen, int port) {
    return listen.substr(0, listen.rfind(':')) + " " + std::to_string(port);
}

}  // namespace

int main(int argc, char **argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (const std::optional<int> status = service::stopBeforeRunning(commandLine.outcome, commandLine.text,
                                                                     "korvatep-exporter")) {
        return *status;
    }
    const Options &options = commandLine.options;
    SetMessagePopupHandler(quietPopup);
    std::signal(SIGPIPE, SIG_IGN);

    // Held in every thread started from here on; the main thread takes
    // them one by one below.
    const sigset_t signals = service::blockSignalsForMainThread({SIGINT, SIGTERM, SIGHUP});

    SupplyStatusBoard board(options.resources);
    events::EventLog eventLog = events::EventLog::toStandardError();
    // A scrape copies the board and builds its answer from the copy, so it
    // never waits on a supply; the answer is built again only once a poller
    // has published, so a flood of scrapes costs a copy each. Called on the
    // server's one thread only.
    std::uint64_t renderedGeneration = 0;
    std::string rendered;
    const auto render = [&board, &renderedGeneration, &rendered] {
        const std::uint64_t generation = board.generation();
        if (rendered.empty() || generation != renderedGeneration) {
            rendered = prometheus::TextSerializer().Serialize(metricFamilies(board.snapshot(), KORVATEP_EXPORTER_VERSION));
            renderedGeneration = generation;
        }
        return rendered;
    };
    std::unique_ptr<MetricsServer> server;
    try {
        server = std::make_unique<MetricsServer>(options.listen, render);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvatep-exporter: cannot serve on %s: %s\n", options.listen.c_str(), error.what());
        return exitCannotServe;
    }
    std::printf("listening %s\n", servedAddress(options.listen, server->port()).c_str());
    std::fflush(stdout);

    std::vector<std::unique_ptr<SupplyPoller>> pollers;
    for (std::size_t i = 0; i < options.resources.size(); ++i) {
        pollers.push_back(std::make_unique<SupplyPoller>(
            i, PollerSettings{options.resources[i], options.units, options.interval, options.timeout}, board,
            eventLog));
    }

    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal != SIGHUP) break;
        for (const auto &poller : pollers) poller->requestRescan();
    }
    // Every poller is asked first, so their last queries end together.
    for (const auto &poller : pollers) poller->requestStop();
    pollers.clear();
    return 0;
}
