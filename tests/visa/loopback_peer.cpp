/*
 * Runs a test's instrument over real loopback TCP. The constructor binds a free loopback port and
 * starts serve on a thread. serve accepts connections and runs the conversation for each one on a
 * thread of its own, and each conversation reads and writes through a PeerConnection that buffers
 * received bytes in pending_. One eventfd, shared by every thread, is the stop signal:
 * waitReadable watches it beside each socket, so a single write to it in the destructor ends every
 * wait, and serve joins its conversations before the destructor's join returns.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

constexpr int kLongestWaitMs = 5000;

// True when `fd` became readable; false when stopped or after `timeoutMs`.
bool waitReadable(int fd, int stopFd, int timeoutMs = kLongestWaitMs) {
    pollfd entries[] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready;
    do ready = ::poll(entries, 2, timeoutMs);
    while (ready < 0 && errno == EINTR);
    // A signalled stop wins even when data is also ready; any event on fd, hang-up or error
    // included, counts as readable, so the recv that follows can report it.
    return ready > 0 && (entries[1].revents & POLLIN) == 0 && entries[0].revents != 0;
}

}  // namespace

bool PeerConnection::receiveMore() {
    if (!waitReadable(fd_, stopFd_)) return false;
    char chunk[512];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::string PeerConnection::readUntil(char end) {
    for (;;) {
        const auto at = pending_.find(end);
        if (at != std::string::npos) {
            std::string line = pending_.substr(0, at + 1);
            pending_.erase(0, at + 1);
            return line;
        }
        if (!receiveMore()) break;
    }
    // No end byte will come, so the partial rest is handed out and the buffer emptied.
    return std::exchange(pending_, {});
}

std::string PeerConnection::readExactly(std::size_t count) {
    while (pending_.size() < count)
        if (!receiveMore()) return std::exchange(pending_, {});
    std::string bytes = pending_.substr(0, count);
    pending_.erase(0, count);
    return bytes;
}

void PeerConnection::send(const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; on any
        // error the rest is dropped without a report.
        const ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<std::size_t>(put);
    }
}

void PeerConnection::reset() {
    // Linger on with a zero time turns close into a reset, and fd_ = -1 keeps the conversation
    // thread from closing the descriptor a second time.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
}

LoopbackPeer::LoopbackPeer(Conversation conversation, int family) : conversation_(std::move(conversation)) {
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return;
    // The zeroed address leaves port 0, so bind takes a free port, which getsockname then reads
    // back.
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                                     : reinterpret_cast<sockaddr_in &>(address).sin_port);
    // Nothing ever reads the eventfd, so after one write it stays readable and stops every present
    // and later wait.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
}

std::string LoopbackPeer::resource() const { return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

void LoopbackPeer::serve() {
    std::vector<std::thread> conversations;
    while (waitReadable(listenFd_, stopFd_, -1)) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++accepted_;
        conversations.emplace_back([this, fd] {
            PeerConnection connection(fd, stopFd_);
            conversation_(connection);
            if (connection.fd() >= 0) ::close(connection.fd());
        });
    }
    for (auto &conversation : conversations) conversation.join();
}
