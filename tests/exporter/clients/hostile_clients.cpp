/*
 * Generates abusive loopback traffic against the exporter to check its robustness. Each hostile
 * client binds a distinct 127.0.0.n source address, so the server sees it as a separate peer. The
 * constructor starts one or more threads for the chosen Abuse and waits until each has called
 * inForce, meaning its load is established. The destructor sets stop_ and joins the threads, and
 * each loop checks stop_. request and scrape also work alone: one connection, one request, then
 * reading until the server closes.
 */
#include "hostile_clients.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

namespace hostile {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int idleCount = 200;
constexpr int slowCount = 20;
constexpr int floodClients = 8;
constexpr int connectionsPerPeer = 10;  // below the server's bound per peer

// "Connection: close" lets request treat the server's close as the end of the answer.
constexpr char goodScrape[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// The hostile peers' addresses: 127.0.0.<n>, all on loopback.
std::string peer(int n) { return "127.0.0." + std::to_string(n); }

// The length 25 keeps the embedded NUL, which a plain literal conversion would stop at.
const std::string garbageRequests[] = {
    "GET / HTTP/9.9 extra words\r\n\r\n",
    "GET /metrics HTTP/1.1 \r\n\r\n\r\n",
    "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",  // a TLS hello
    std::string(20000, 'A') + "\r\n\r\n",
    "\r\n\r\n\r\n\r\n",
    std::string("G\0T /metrics HTTP/1.1\r\n\r\n", 25),
    "GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
    "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\nxx",
    "GET /metrics HTTP/1.1\r\nHost: x\r\n" + std::string(30000, 'H') + ": v\r\n\r\n",
    "\xff\xfe\xfd\r\n\r\n",
};

// Waits until `fd` is readable, at most until `deadline`.
bool readable(int fd, Clock::time_point deadline) {
    // The remaining time is truncated to whole milliseconds. Less than 1 ms counts as expired and
    // returns false without polling.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(left)) > 0;
}

// It loops over partial sends and gives up silently on an error or a zero send. MSG_NOSIGNAL keeps
// a server-side close from raising SIGPIPE.
void sendAll(int fd, const std::string &bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

}  // namespace

// Binding the source address before connecting fixes the peer address the server sees. The connect
// is non-blocking with a 2 s wait, after which the socket is switched back to blocking. Any
// failure closes the socket and returns -1.
int connectFrom(const char *source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0;
    if (connected && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        pollfd entry{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // errno still holds the result of the connect that just failed. EINPROGRESS means the
        // connection is pending, and SO_ERROR then reports its outcome.
        connected = errno == EINPROGRESS && ::poll(&entry, 1, 2000) > 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (connected) connected = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!connected && fd >= 0) ::close(fd);
    return connected ? fd : -1;
}

// The line must be a well-formed status line, such as "HTTP/1.1 400 Bad Request". Anything else,
// such as echoed request bytes, does not match.
bool ownStatusLine(const std::string &line) {
    static const std::regex own("HTTP/1\\.[01] [1-5][0-9][0-9] [A-Za-z -]+");
    return std::regex_match(line, own);
}

// An Answer exists only if the server closed the connection before the deadline and sent a blank
// line after its headers. A reply still open at the deadline gives nullopt. A recv of 0 or an
// error counts as the close.
std::optional<Answer> request(int port, const std::string &bytes, const char *source,
                              std::chrono::milliseconds patience) {
    const int fd = connectFrom(source, port);
    if (fd < 0) return std::nullopt;
    const Clock::time_point deadline = Clock::now() + patience;
    sendAll(fd, bytes);
    std::string received;
    bool closed = false;
    while (!closed && readable(fd, deadline)) {
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0)
            received.append(chunk, static_cast<std::size_t>(got));
        else
            closed = true;
    }
    ::close(fd);
    const std::size_t headersEnd = received.find("\r\n\r\n");
    if (!closed || headersEnd == std::string::npos) return std::nullopt;
    return Answer{received.substr(0, received.find("\r\n")), received.substr(headersEnd + 4)};
}

// Only a 200 reply whose body contains the build-info metric counts as a successful scrape.
std::optional<Answer> scrape(int port, const char *source) {
    std::optional<Answer> answer = request(port, goodScrape, source);
    if (answer && (!answer->statusLine.starts_with("HTTP/1.1 200 ") ||
                   answer->body.find("korvatep_exporter_build_info") == std::string::npos))
        return std::nullopt;
    return answer;
}

// Garbage clients use peers 50 and 51, and flood clients use peers 60 to 67.
HostileClients::HostileClients(Abuse abuse, int port) : port_(port) {
    switch (abuse) {
    case Abuse::None:
        return;
    case Abuse::IdleConnections:
        threads_.emplace_back([this] { idle(idleCount, 10); });
        break;
    case Abuse::SlowHeaders:
        threads_.emplace_back([this] { slowHeaders(slowCount, 40); });
        break;
    case Abuse::GarbageRequests:
        for (int client = 0; client < 2; ++client) threads_.emplace_back([this, client] { garbage(50 + client); });
        break;
    case Abuse::ScrapeFlood:
        for (int client = 0; client < floodClients; ++client)
            threads_.emplace_back([this, client] { flood(60 + client); });
        break;
    }
    const Clock::time_point deadline = Clock::now() + 20s;
    while (inForce_ < static_cast<int>(threads_.size()) && Clock::now() < deadline) inForce_.wait(inForce_.load());
}

// Threads notice stop_ at their next loop check. The idle loop polls with a 100 ms timeout so that
// check comes regularly.
HostileClients::~HostileClients() {
    stop_ = true;
    for (std::thread &thread : threads_) thread.join();
}

void HostileClients::inForce() {
    ++inForce_;
    inForce_.notify_all();
}

// Connections that send nothing; one the server closes is opened again.
void HostileClients::idle(int count, int firstPeer) {
    std::vector<pollfd> open;
    const auto openOne = [&](int i) {
        return pollfd{connectFrom(peer(firstPeer + i / connectionsPerPeer).c_str(), port_), POLLIN, 0};
    };
    for (int i = 0; i < count; ++i) open.push_back(openOne(i));
    inForce();
    while (!stop_) {
        if (::poll(open.data(), open.size(), 100) <= 0) continue;
        for (std::size_t i = 0; i < open.size(); ++i) {
            if (open[i].fd >= 0 && open[i].revents == 0) continue;
            if (open[i].fd >= 0) ::close(open[i].fd);
            open[i] = openOne(static_cast<int>(i));
        }
    }
    for (const pollfd &entry : open) ::close(entry.fd);
}

// Connections that send a request's first lines, then one byte of a header
// every 100 ms, never ending it.
void HostileClients::slowHeaders(int count, int firstPeer) {
    const std::string start = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<pollfd> open;
    const auto openOne = [&](int i) {
        const int fd = connectFrom(peer(firstPeer + i / connectionsPerPeer).c_str(), port_);
        if (fd >= 0) sendAll(fd, start);
        return pollfd{fd, POLLIN, 0};
    };
    for (int i = 0; i < count; ++i) open.push_back(openOne(i));
    inForce();
    Clock::time_point nextByte = Clock::now();
    while (!stop_) {
        if (::poll(open.data(), open.size(), 20) > 0) {
            for (std::size_t i = 0; i < open.size(); ++i) {
                if (open[i].fd >= 0 && open[i].revents == 0) continue;
                if (open[i].fd >= 0) ::close(open[i].fd);
                open[i] = openOne(static_cast<int>(i));
            }
        }
        if (Clock::now() < nextByte) continue;
        nextByte += 100ms;
        for (const pollfd &entry : open) {
            if (entry.fd >= 0) ::send(entry.fd, "a", 1, MSG_NOSIGNAL);
        }
    }
    for (const pollfd &entry : open) ::close(entry.fd);
}

// It cycles through every malformed request with 2 s patience each. Any answer without a
// well-formed status line increments echoed_. inForce is reported once, after the first pass.
void HostileClients::garbage(int peerNumber) {
    const std::string source = peer(peerNumber);
    bool reported = false;
    while (!stop_) {
        for (const std::string &bytes : garbageRequests) {
            const std::optional<Answer> answer = request(port_, bytes, source.c_str(), 2s);
            if (answer && !ownStatusLine(answer->statusLine)) ++echoed_;
            if (stop_) break;
        }
        if (!reported) inForce();
        reported = true;
    }
}

// The first scrape is made before reporting, whether it succeeded or not. After that, the client
// scrapes back to back until stopped.
void HostileClients::flood(int peerNumber) {
    const std::string source = peer(peerNumber);
    scrape(port_, source.c_str());
    inForce();
    while (!stop_) scrape(port_, source.c_str());
}

}  // namespace hostile
