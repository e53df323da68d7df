// korvatep-sim: a chain of supply units speaking the SCPI command set over
// TCP and a pseudo-terminal, for trying the panel and scripts without one.
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "chain.h"
#include "options.h"
#include "server.h"
#include "state_file.h"
#include "trace.h"

namespace {

int stopPipe[2] = {-1, -1};

extern "C" void requestStop(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

void installStopHandlers()
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action{};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous{};
        ::sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN && signal == SIGHUP) continue;  // started under nohup
        ::sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char **argv)
{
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
    installStopHandlers();

    std::optional<sim::StateFile> stateFile;
    std::map<int, sim::StoredSettings> stored;
    if (options.stateFile) {
        stateFile.emplace(*options.stateFile);
        stored = stateFile->load(options.units, std::cerr);
    }
    const auto start = std::chrono::steady_clock::now();
    sim::Chain chain(
        options.units,
        [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); },
        options.calibrationCode, stored);
    std::optional<sim::Trace> trace;
    if (options.trace) trace.emplace(std::cerr);

    sim::Server server(chain, options, trace ? &*trace : nullptr, stateFile ? &*stateFile : nullptr);
    if (!server.open(std::cout, error)) {
        std::cerr << "korvatep-sim: " << error << "\n";
        return 1;
    }
    if (stateFile) stateFile->save(chain, std::cerr);
    std::cout << "ready" << std::endl;
    server.run(stopPipe[0]);
    return 0;
}
