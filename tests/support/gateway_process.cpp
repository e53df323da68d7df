#include "gateway_process.h"

#include <sstream>

namespace {
constexpr auto readyTimeout = std::chrono::seconds(15);
}  // namespace

GatewayProcess::GatewayProcess(const std::string &resource, std::vector<std::string> extraArgs) {
    std::vector<std::string> argv{KORVATEP_GATEWAY_PATH, "--resource", resource,  "--listen",
                                  "127.0.0.1:0",         "--vxi11",    "127.0.0.1:0", "--portmapper", "0"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    if (!child_.start(argv)) return;
    // It tells where its VXI-11 service and port mapper are, then that it
    // listens, once it serves.
    const auto deadline = ChildProcess::Clock::now() + readyTimeout;
    std::string line;
    unsigned port = 0;
    while (child_.readLine(line, deadline)) {
        std::istringstream words(line);
        std::string kind, host;
        words >> kind >> host >> port;
        if (kind == "portmapper") portMapperPort_ = static_cast<std::uint16_t>(port);
        if (kind == "listening") return;
    }
    portMapperPort_ = 0;
    child_.stop();  // it never came to serve
}

GatewayProcess::~GatewayProcess() { child_.stop(); }
