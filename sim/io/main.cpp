// korvatep-sim: a chain of supply units speaking the SCPI command set over
// TCP and a pseudo-terminal, for trying the panel and scripts without one.
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "chain.h"
#include "interpreter.h"
#include "options.h"
#include "server.h"
#include "state_store.h"
#include "stderr_lines.h"
#include "trace.h"

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void requestStop(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

void installStopHandlers() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        ::sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN && signal == SIGHUP) continue;  // started under nohup
        ::sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A file that may grow no further (a file-size limit) is a failed save
    // to report, not the end of the simulator.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char **argv) {
    sim::Options options;
    std::string error;
    if (!sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "korvatep-sim: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << sim::usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "korvatep-sim " << KORVATEP_SIM_VERSION << "\n";
        return 0;
    }
    installStopHandlers();

    std::optional<sim::StateStore> stateStore;
    if (options.stateFile) {
        stateStore.emplace(*options.stateFile);
        if (!stateStore->open(options.units, std::cerr, error)) {
            std::cerr << "korvatep-sim: " << error << "\n";
            return 1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    sim::Chain chain(
        options.units,
        [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); },
        options.calibrationCode, stateStore ? stateStore->settings() : std::map<int, sim::StoredSettings>{});
    for (const auto &refused : options.refusedSettings)
        chain.refuseSetting(refused.address, sim::findSetting(refused.command), refused.parameters);

    // What goes to standard error while serving never holds the instrument up.
    sim::StderrLines stderrLines(STDERR_FILENO);
    const auto toStderr = [&stderrLines](std::string text) { stderrLines.put(std::move(text)); };
    std::optional<sim::Trace> trace;
    if (options.trace) trace.emplace(sim::timeOfDay, toStderr);

    sim::Server server(chain, options, trace ? &*trace : nullptr, stateStore ? &*stateStore : nullptr, toStderr);
    if (!server.open(std::cout, error)) {
        std::cerr << "korvatep-sim: " << error << "\n";
        return 1;
    }
    server.saveState(false);
    std::cout << "ready" << std::endl;
    server.run(stopPipe[0]);
    // A setting a client was told is stored is not lost silently: one more
    // try, and a failure on standard error and in the exit status.
    if (stateStore) {
        if (!stateStore->save(chain, error)) {
            stderrLines.put("korvatep-sim: settings not saved: " + error + "\n");
            return 1;
        }
    }
    return 0;
}
