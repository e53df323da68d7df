/*
 * Relays TCP bytes on the loopback address between a panel and whichever simulator port is set
 * with forwardTo. The constructor opens a wake pipe and a listener on a kernel-chosen port, then
 * starts one thread running serve. That thread polls the pipe, the listener and both sockets of
 * each accepted pair, and copies bytes across. It records the lines the panel sends and drops the
 * instrument's bytes while silent. The test thread reaches it only through atomics, the
 * mutex-guarded lines and a byte written to the pipe, which wakes the poll; pairs_ belongs to the
 * relay thread until the destructor has joined it.
 */
#include "link_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Returns a connected loopback socket, or -1 if the socket or the connect fails (for example,
// nothing listening on the port). TCP_NODELAY is set so short command lines go out at once instead
// of waiting to be coalesced.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Loops until every byte is written, because send may write only part of the buffer. EINTR is
// retried, and MSG_NOSIGNAL makes a peer that has gone report an error instead of raising SIGPIPE.
// Any other error or a zero-byte send returns false.
bool sendAll(int fd, const char *bytes, long count) {
    while (count > 0) {
        const ssize_t sent = ::send(fd, bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        count -= sent;
    }
    return true;
}

}  // namespace

LinkRelay::LinkRelay() {
    // The pipe is non-blocking so that serve's drain loop stops once it is empty. If the pipe
    // cannot be made, listenFd_ stays -1, no thread starts and listening() reports false.
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so bind takes an ephemeral port, which getsockname then reads back
    // into address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, after port_ and the listener are set, so serve never sees them half
    // made.
    thread_ = std::thread([this] { serve(); });
}

LinkRelay::~LinkRelay() {
    // stopping_ is set before the wake byte, so the woken poll loop sees it and leaves. The poll's
    // one-second timeout bounds the wait even without the byte.
    stopping_ = true;
    if (wakeFds_[1] >= 0) {
        const char wake = 'x';
        [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &wake, 1);
    }
    if (thread_.joinable()) thread_.join();
    // The pairs are closed only after the join, since until then the relay thread owns pairs_.
    for (Pair &pair : pairs_) closePair(pair);
    for (int fd : {listenFd_, wakeFds_[0], wakeFds_[1]})
        if (fd >= 0) ::close(fd);
}

std::string LinkRelay::resource() const { return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

void LinkRelay::forwardTo(int upstreamPort) { upstreamPort_ = upstreamPort; }

// Only raises the flag; serve closes the pairs at the top of its next pass, and the written byte
// ends the current poll so that pass comes at once.
void LinkRelay::dropConnections() {
    dropRequested_ = true;
    const char wake = 'd';
    [[maybe_unused]] const ssize_t written = ::write(wakeFds_[1], &wake, 1);
}

void LinkRelay::setSilent(bool silent) { silent_ = silent; }

std::vector<std::string> LinkRelay::linesSent() {
    std::lock_guard<std::mutex> lock(linesMutex_);
    return lines_;
}

void LinkRelay::clearLines() {
    std::lock_guard<std::mutex> lock(linesMutex_);
    lines_.clear();
}

void LinkRelay::closePair(Pair &pair) {
    for (int *fd : {&pair.panel, &pair.instrument}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// Collects the panel's bytes per pair and emits each complete line without its '\n' and trailing
// '\r's. Text after the last newline waits for the next chunk: "*STB1?\r\nOUT" records "*STB1?"
// and keeps "OUT".
void LinkRelay::record(Pair &pair, const char *bytes, long count) {
    pair.partialLine.append(bytes, static_cast<size_t>(count));
    std::size_t end;
    while ((end = pair.partialLine.find('\n')) != std::string::npos) {
        std::string line = pair.partialLine.substr(0, end);
        pair.partialLine.erase(0, end + 1);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.push_back(line);
    }
}

// Each accepted panel connection gets its own upstream connection. With no upstream port, or a
// failed connect, the panel socket is closed at once, so the panel sees the connection end as soon
// as it is made.
void LinkRelay::accept() {
    const int panel = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (panel < 0) return;
    const int upstream = upstreamPort_.load();
    const int instrument = upstream > 0 ? connectTo(upstream) : -1;
    if (instrument < 0) {
        ::close(panel);  // nothing behind the address
        return;
    }
    const int on = 1;
    ::setsockopt(panel, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pairs_.push_back(Pair{panel, instrument, {}});
}

void LinkRelay::serve() {
    char buffer[4096];
    while (!stopping_) {
        // Closed pairs, marked by panel < 0, are removed before the poll list is built, so poll
        // entries and pairs_ indexes line up.
        if (dropRequested_.exchange(false))
            for (Pair &pair : pairs_) closePair(pair);
        pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [](const Pair &p) { return p.panel < 0; }),
                     pairs_.end());
        // The entries are laid out as: index 0 is the wake pipe and index 1 the listener; pair i
        // uses 2+2i for the panel side and 3+2i for the instrument side.
        std::vector<pollfd> fds = {{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Pair &pair : pairs_) {
            fds.push_back({pair.panel, POLLIN, 0});
            fds.push_back({pair.instrument, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        if (fds[0].revents) {
            // Every wake byte is drained, so several requests made between passes cost one wakeup.
            while (::read(wakeFds_[0], buffer, sizeof buffer) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) accept();
        // accept() may have appended a pair after the poll list was built; the bound skips pairs
        // that have no poll entries yet.
        for (std::size_t i = 0; i < pairs_.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
            Pair &pair = pairs_[i];
            for (int side = 0; side < 2; ++side) {
                // Any event, hang-up or error included, leads to a recv. A pair already closed
                // earlier in this pass is skipped.
                if (!fds[2 + 2 * i + side].revents || pair.panel < 0) continue;
                const int from = side == 0 ? pair.panel : pair.instrument;
                const int to = side == 0 ? pair.instrument : pair.panel;
                // A recv of zero (orderly close) or less (error) on either side closes both
                // sockets of the pair.
                const ssize_t count = ::recv(from, buffer, sizeof buffer, 0);
                if (count <= 0) {
                    closePair(pair);  // either side gone: the other sees the link end
                    continue;
                }
                // Only panel-to-instrument bytes are recorded. While silent, instrument bytes are
                // still read but then thrown away, so they are never delivered later when silence
                // ends.
                if (side == 0) record(pair, buffer, count);
                if (side == 1 && silent_) continue;
                if (!sendAll(to, buffer, count)) closePair(pair);
            }
        }
    }
}
