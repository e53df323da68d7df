#include "tcp_transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "fd_transport.h"
#include "kernel_wait.h"

namespace visa_impl {
namespace {

enum class Attempt { Connected, Refused, TimedOut };

Attempt connectOne(int fd, const addrinfo &candidate, const Deadline &deadline) {
    if (::connect(fd, candidate.ai_addr, candidate.ai_addrlen) == 0) return Attempt::Connected;
    if (errno != EINPROGRESS) return Attempt::Refused;
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&entry, 1, deadline.pollMs());
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return Attempt::TimedOut;
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return Attempt::Refused;
    return Attempt::Connected;
}

// A connected socket in `fd`, trying every address the host name resolves
// to. VI_ERROR_RSRC_NFOUND when nothing accepts, VI_ERROR_TMO when no
// address answered in time.
ViStatus connectTo(const ResourceAddress &address, const Deadline &deadline, int &connected) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *candidates = nullptr;
    if (::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &candidates) != 0)
        return VI_ERROR_RSRC_NFOUND;
    ViStatus status = VI_ERROR_RSRC_NFOUND;
    for (const addrinfo *candidate = candidates; candidate; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const Attempt attempt = connectOne(fd, *candidate, deadline);
        // Connected, the socket blocks: a read waits in recv itself, bounded
        // by the receive time-out; every other call says MSG_DONTWAIT.
        if (attempt == Attempt::Connected && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
            connected = fd;
            status = VI_SUCCESS;
            break;
        }
        ::close(fd);
        if (attempt == Attempt::TimedOut) {
            status = VI_ERROR_TMO;
            break;
        }
    }
    ::freeaddrinfo(candidates);
    return status;
}

// The socket's receive time-out (SO_RCVTIMEO), which bounds a blocking
// recv. It is set only when the one in force does not fit the read: in a
// run of queries, once per time-out value.
class ReceiveTimeout {
public:
    // A new socket: nothing is known to be in force.
    void forget() { inForce_.reset(); }

    // Makes a recv starting now end within `deadline`; false when there is
    // too little time left for a wait the kernel times (or the socket
    // refuses the option), and the read waits with poll() instead.
    bool fitTo(int fd, const Deadline &deadline) {
        if (deadline.infinite()) return inForce_ == kForever || set(fd, kForever);
        const auto left = deadline.end() - Deadline::Clock::now();
        if (inForce_ && *inForce_ != kForever && kernel_wait::fits(*inForce_, left, kStep)) return true;
        const auto wait = kernel_wait::longestWithin(left);
        return wait > std::chrono::milliseconds::zero() && set(fd, wait);
    }

private:
    static constexpr std::chrono::milliseconds kForever{0};  // SO_RCVTIMEO's "no time-out"
    // How much shorter than it could be a wait in force may be, before it is set anew.
    static constexpr std::chrono::milliseconds kStep{10};

    bool set(int fd, std::chrono::milliseconds wait) {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
        const timeval value{static_cast<time_t>(seconds.count()),
                            static_cast<suseconds_t>(std::chrono::microseconds(wait - seconds).count())};
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
            inForce_.reset();
            return false;
        }
        inForce_ = wait;
        return true;
    }

    std::optional<std::chrono::milliseconds> inForce_;
};

class TcpTransport final : public FdTransport {
public:
    TcpTransport(int fd, ResourceAddress address) : FdTransport(fd), address_(std::move(address)) {}

    // One recv that waits for the reply, where poll() and recv() made two
    // system calls. A recv with a receive time-out is not restarted after a
    // signal (EINTR), so the loop sees every deadline; what is left of it
    // after the recv's own wait, or when too little is left for one, is
    // waited for with poll(), as before.
    ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &deadline) override {
        chunk = {};
        while (!deadline.expired() && receiveTimeout_.fitTo(fd(), deadline)) {
            const ssize_t got = ::recv(fd(), into, capacity, 0);
            if (got > 0) {
                chunk.count = static_cast<std::size_t>(got);
                return VI_SUCCESS;
            }
            if (got == 0) return failure(0);
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno != EINTR) return failure(errno);
        }
        return FdTransport::readSome(into, capacity, chunk, deadline);
    }

    ViStatus apply(ViAttr attribute, ViAttrState value) override {
        const int on = value ? 1 : 0;
        const int result = attribute == VI_ATTR_TCPIP_NODELAY
                               ? ::setsockopt(fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on)
                               : ::setsockopt(fd(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        if (result != 0) return VI_ERROR_NSUP_ATTR_STATE;
        options_[attribute] = value;
        return VI_SUCCESS;
    }

    // A new connection: whatever the instrument still sends on the old one,
    // late replies included, is gone with it.
    ViStatus reestablish(const Deadline &deadline, Deadline::Clock::time_point) override {
        int fresh = -1;
        if (const ViStatus status = connectTo(address_, deadline, fresh); status < 0) return status;
        replaceFd(fresh);
        receiveTimeout_.forget();
        for (const auto &[attribute, value] : options_) apply(attribute, value);
        return VI_SUCCESS;
    }

protected:
    ssize_t receive(ViByte *into, std::size_t capacity) override { return ::recv(fd(), into, capacity, MSG_DONTWAIT); }
    // MSG_NOSIGNAL: a peer that went away must give a status, not SIGPIPE.
    ssize_t send(const ViByte *bytes, std::size_t count) override {
        return ::send(fd(), bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ViStatus failure(int error) const override {
        switch (error) {
        case 0:
        case ECONNRESET:
        case EPIPE:
        case ETIMEDOUT:
        case ENOTCONN:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return VI_ERROR_CONN_LOST;
        default:
            return VI_ERROR_IO;
        }
    }

private:
    const ResourceAddress address_;
    std::map<ViAttr, ViAttrState> options_;  // socket options in force, set again on a new connection
    ReceiveTimeout receiveTimeout_;
};

}  // namespace

ViStatus openTcpTransport(const ResourceAddress &address, ViUInt32 openTimeoutMs,
                          std::unique_ptr<Transport> &transport) {
    int fd = -1;
    const ViStatus status = connectTo(address, Deadline(openTimeoutMs ? openTimeoutMs : kDefaultConnectTimeoutMs), fd);
    if (status < 0) return status;
    transport = std::make_unique<TcpTransport>(fd, address);
    return VI_SUCCESS;
}

}  // namespace visa_impl
