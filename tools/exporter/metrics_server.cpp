/*
 * Serves one rendered text at /metrics through libmicrohttpd's epoll thread, on a socket opened
 * and bound here so that port 0 becomes a known port before the daemon starts. The library calls
 * notify when a connection opens or closes and request once its headers are in. Both keep a shared
 * map of connections still waiting for a request, under one mutex. A sweeper thread wakes every
 * quarter of the request time and shuts down the sockets of connections that waited too long. The
 * destructor joins the sweeper before stopping the daemon, so no sweep runs while the library
 * tears its connections down.
 */
#include "metrics_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace exporter {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char metricsPath[] = "/metrics";
constexpr char exposition[] = "text/plain; version=0.0.4; charset=utf-8";

// errno is read here, so this must be called before anything else, such as close, can overwrite
// it.
std::runtime_error failure(const std::string &what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// A listening, non-blocking socket on HOST:PORT (already checked as numeric
// IPv4 by the options).
int listenOn(const std::string &listen) {
    const std::size_t colon = listen.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the kernel for a free port; the constructor reads the real one back with
    // getsockname.
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(listen.substr(colon + 1))));
    if (inet_pton(AF_INET, listen.substr(0, colon).c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not a numeric IPv4 address");
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw failure("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A failed listen is reported under the "bind" name as well.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // The error is built before close so that close cannot replace the errno it reports.
        const std::runtime_error error = failure("bind");
        ::close(fd);
        throw error;
    }
    return fd;
}

enum MHD_Result answer(MHD_Connection *connection, unsigned status, const std::string &body,
                       const char *contentType) {
    MHD_Response *response =
        MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    const enum MHD_Result queued = MHD_queue_response(connection, status, response);
    // This only drops the local reference; the queued response lives on until it has been sent.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

struct MetricsServer::State {
    Render render;
    ServerLimits limits;
    int port = 0;
    MHD_Daemon *daemon = nullptr;

    // Connections whose request has not arrived yet, by when they connected.
    // The sweeper shuts a late one's socket down; the library then closes it
    // on its own thread. The lock keeps a socket from being closed (and its
    // number reused) while the sweeper looks at it.
    struct Pending {
        int fd;
        Clock::time_point since;
    };
    std::mutex lock;
    std::map<MHD_Connection *, Pending> pending;
    std::condition_variable stopping;
    bool stop = false;
    std::thread sweeper;

    static void notify(void *self, MHD_Connection *connection, void **, enum MHD_ConnectionNotificationCode code) {
        auto &state = *static_cast<State *>(self);
        const std::lock_guard guard(state.lock);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            // If the descriptor cannot be learned, the connection is never entered and the sweeper
            // never cuts it off.
            if (info != nullptr) state.pending[connection] = {info->connect_fd, Clock::now()};
        } else {
            // A closed connection leaves the map under the lock, so the sweeper never shuts down a
            // descriptor number the kernel may already have given to a newer socket.
            state.pending.erase(connection);
        }
    }

    static enum MHD_Result request(void *self, MHD_Connection *connection, const char *url, const char *method,
                                   const char *, const char *, size_t *, void **) {
        auto &state = *static_cast<State *>(self);
        {
            const std::lock_guard guard(state.lock);
            // Once the request has arrived, the connection is no longer the sweeper's, however
            // long the answer takes to build or send.
            state.pending.erase(connection);
        }
        if (std::strcmp(url, metricsPath) != 0) return answer(connection, MHD_HTTP_NOT_FOUND, "Not found\n", "text/plain");
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET only\n", "text/plain");
        return answer(connection, MHD_HTTP_OK, state.render(), exposition);
    }

    void sweep() {
        std::unique_lock guard(lock);
        // With the default 3000 ms, a sweep runs every 750 ms, so a silent connection lasts at
        // most about 3750 ms.
        const auto period = limits.requestTime / 4;
        while (!stopping.wait_for(guard, period, [this] { return stop; })) {
            const Clock::time_point late = Clock::now() - limits.requestTime;
            for (auto it = pending.begin(); it != pending.end();) {
                // A connection made 2999 ms ago survives this sweep; one made 3000 ms or more ago
                // is cut.
                if (it->second.since > late) {
                    ++it;
                    continue;
                }
                ::shutdown(it->second.fd, SHUT_RDWR);
                it = pending.erase(it);
            }
        }
    }
};

MetricsServer::MetricsServer(const std::string &listen, Render render, ServerLimits limits)
    : state_(std::make_unique<State>()) {
    state_->render = std::move(render);
    state_->limits = limits;
    const int fd = listenOn(listen);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
    state_->port = ntohs(bound.sin_port);
    // The library closes the listening socket when it stops.
    state_->daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &State::request, state_.get(),
        MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_NOTIFY_CONNECTION, &State::notify, state_.get(),
        MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits.connectionsPerPeer, MHD_OPTION_CONNECTION_LIMIT, limits.connections,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.requestBytes, MHD_OPTION_END);
    // The daemon did not take the socket, so it is closed here.
    if (state_->daemon == nullptr) {
        ::close(fd);
        throw std::runtime_error("the HTTP server did not start");
    }
    // Started only once the daemon exists, so a failed start leaves no thread to join.
    state_->sweeper = std::thread([state = state_.get()] { state->sweep(); });
}

MetricsServer::~MetricsServer() {
    {
        const std::lock_guard guard(state_->lock);
        state_->stop = true;
    }
    state_->stopping.notify_all();
    state_->sweeper.join();
    // Stopped after the join, so no sweep can touch a socket while the library closes its
    // connections.
    MHD_stop_daemon(state_->daemon);
}

int MetricsServer::port() const { return state_->port; }

}  // namespace exporter
