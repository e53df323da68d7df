/*
 * Opens a blocking link to the simulator, over loopback TCP or a pseudo-terminal, that writes
 * whole byte strings and returns terminator-ended reply lines. Both factories return a LineLink
 * whose descriptor is -1 on failure, as ok() reports. line buffers the bytes it has read in
 * pending_ from taken_ onward, so one read can serve several replies. The move constructor leaves
 * -1 behind, so only the new owner closes the descriptor.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

LineLink LineLink::tcp(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return LineLink(-1, true);
    }
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return LineLink(fd, true);
}

LineLink LineLink::pty(const std::string &path) {
    // Raw mode keeps the terminal layer from echoing or translating the carriage-return
    // terminators; a failed tcgetattr leaves the mode unchanged.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (fd >= 0 && ::tcgetattr(fd, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(fd, TCSANOW, &mode);
    }
    return LineLink(fd, false);
}

LineLink::LineLink(LineLink &&other) noexcept
    : fd_(other.fd_), socket_(other.socket_), pending_(std::move(other.pending_)), taken_(other.taken_) {
    other.fd_ = -1;
}

LineLink::~LineLink() {
    if (fd_ >= 0) ::close(fd_);
}

bool LineLink::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written =
            socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) : ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool LineLink::line(std::string &text, char terminator) {
    while (true) {
        const std::size_t end = pending_.find(terminator, taken_);
        if (end != std::string::npos) {
            text.assign(pending_, taken_, end - taken_);
            taken_ = end + 1;
            return true;
        }
        // Consumed bytes are dropped only once no whole line is left: "A\nB" with taken_ 2 becomes
        // "B" before the next read.
        pending_.erase(0, taken_);
        taken_ = 0;
        char chunk[65536];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}
