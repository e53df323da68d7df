/*
 * Opens a byte stream to the simulator, either a TCP connection to a loopback port or a
 * pseudo-terminal device, and wraps its descriptor in a LineClient that closes it when destroyed.
 * Writes loop until every byte is out. Reads go through nextByte, which fills pending_ with
 * whatever one read returns and hands out one byte at a time, so readUntil, readBytes and
 * closedByPeer share bytes that arrived together. Each read is bounded by a steady-clock deadline,
 * and a client whose descriptor is -1 reports not connected.
 */
#include "loopback_client.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A failed socket call leaves fd at -1 and skips connect; a failed connect closes the socket; both
// give a client whose connected() is false.
LineClient LineClient::tcp(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return LineClient(-1, true);
    }
    return LineClient(fd, true);
}

LineClient LineClient::pty(const std::string &path) {
    // O_NOCTTY keeps the device from becoming the test process's controlling terminal; a failed
    // open gives -1, so connected() is false.
    return LineClient(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), false);
}

LineClient::LineClient(LineClient &&other) noexcept
    : fd_(other.fd_), socket_(other.socket_), pending_(std::move(other.pending_)) {
    // The moved-from client is left with -1, so only one destructor closes the descriptor.
    other.fd_ = -1;
}

LineClient::~LineClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineClient::send(const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = socket_ ? ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL)
                                  : ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        // A write cut short by a signal is retried; a result of 0 or any other error ends the send
        // with false, even after part of the bytes went out.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One byte, or -1 at the deadline, or -2 at the end of the stream; a read
// takes what has arrived, and the bytes beyond the first wait their turn.
int LineClient::nextByte(Clock::time_point deadline) {
    while (pending_.empty()) {
        // The remaining time is recomputed on each pass; once the deadline has passed, poll is
        // given 0 and still checks once for waiting input.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        // A poll time-out (0) and any poll error (-1), an interrupted poll included, both report
        // -1.
        if (::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) return -1;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return -2;
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
    // The cast through unsigned char makes a byte 0xFF come out as 255, never as the -1 or -2
    // markers.
    const auto c = static_cast<unsigned char>(pending_.front());
    pending_.erase(0, 1);
    return c;
}

std::string LineClient::readUntil(char terminator, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string bytes;
    while (true) {
        const int c = nextByte(deadline);
        // Bytes taken before a time-out or end of stream are dropped with the partial line; they
        // are not put back into pending_.
        if (c < 0) return {};
        bytes += static_cast<char>(c);
        if (c == static_cast<unsigned char>(terminator)) return bytes;
    }
}

std::string LineClient::readBytes(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string bytes;
    while (bytes.size() < count) {
        const int c = nextByte(deadline);
        if (c < 0) break;
        bytes += static_cast<char>(c);
    }
    return bytes;
}

// A byte that arrives within the time-out is consumed and gives false.
bool LineClient::closedByPeer(std::chrono::milliseconds timeout) { return nextByte(Clock::now() + timeout) == -2; }

bool LineClient::readable(std::chrono::milliseconds timeout) {
    // Bytes already buffered would not show in poll, so they are checked first.
    if (!pending_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}
