// The HTTP side of the exporter: GET /metrics on one listening address,
// served by libmicrohttpd on a single epoll thread, so a connection that
// never finishes its request costs no worker and a good scrape is answered
// beside any number of idle, slow or garbage ones. A request must arrive
// whole within a short time of connecting; connections are bounded per
// peer and in total; every status line is the library's own.
#ifndef KORVATEP_EXPORTER_METRICS_SERVER_H
#define KORVATEP_EXPORTER_METRICS_SERVER_H

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace exporter {

struct ServerLimits {
    std::chrono::milliseconds requestTime{3000};  // from connecting to the request's last header
    unsigned idleSeconds = 10;                    // a kept-alive connection with nothing to do
    unsigned connectionsPerPeer = 16;
    unsigned connections = 512;
    std::size_t requestBytes = 16384;  // request line and headers
};

class MetricsServer {
public:
    using Render = std::function<std::string()>;

    // Serves on `listen` (numeric IPv4 HOST:PORT, port 0 for a free one);
    // throws std::runtime_error with the system's reason when it cannot.
    MetricsServer(const std::string &listen, Render render, ServerLimits limits = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    int port() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace exporter

#endif
