/*
 * Implements writing, reading and draining for transports built on one file descriptor, leaving
 * receive, send and failure to each subclass. Every wait is a poll() bounded by the caller's
 * Deadline. A write loops until all bytes are sent, and readSome returns what one receive brings
 * once input is ready. The object owns the descriptor and closes it on destruction and in
 * replaceFd.
 */
#include "fd_transport.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace visa_impl {

namespace {
// A reply is sent in one go; a pause this long means nothing more is on its way.
constexpr auto kQuietPause = std::chrono::milliseconds(50);
}  // namespace

FdTransport::~FdTransport() { ::close(fd_); }

void FdTransport::replaceFd(int fd) {
    ::close(fd_);
    fd_ = fd;
}

// Example: with lateRepliesUntil 200 ms away, quietUntil starts 200 ms out, and bytes arriving at
// 180 ms move it to 230 ms. The drain succeeds once a poll times out at or after quietUntil, and
// returns VI_ERROR_TMO if the deadline ends first.
ViStatus FdTransport::drainUntilQuiet(const Deadline &deadline, Deadline::Clock::time_point lateRepliesUntil) {
    ViByte dropped[512];
    auto quietUntil = std::max(Deadline::Clock::now() + kQuietPause, lateRepliesUntil);
    for (;;) {
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, deadline.pollMsUntil(quietUntil));
        if (ready < 0 && errno != EINTR) return VI_ERROR_SYSTEM_ERROR;
        if (ready == 0) {
            if (Deadline::Clock::now() >= quietUntil) return VI_SUCCESS;
            if (deadline.expired()) return VI_ERROR_TMO;
            continue;
        }
        if (ready < 0) continue;
        const ssize_t got = receive(dropped, sizeof dropped);
        // A receive of 0 bytes means the peer closed the stream, which failure(0) turns into a
        // status.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return failure(got == 0 ? 0 : errno);
        if (got > 0) quietUntil = std::max(Deadline::Clock::now() + kQuietPause, lateRepliesUntil);
    }
}

std::size_t FdTransport::waitingBytes() const {
    int count = 0;
    return ::ioctl(fd_, FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Waits at most 50 ms on its own clock, apart from the operation's deadline.
bool FdTransport::moreFollows() {
    return waitFor(POLLIN, Deadline(static_cast<ViUInt32>(kQuietPause.count()))) == VI_SUCCESS;
}

// poll() reports a hang-up or error even when not asked for, so waitFor returns success and the
// following receive or send produces the status. EINTR retries against the same deadline.
ViStatus FdTransport::waitFor(short events, const Deadline &deadline) const {
    for (;;) {
        pollfd entry{fd_, events, 0};
        const int ready = ::poll(&entry, 1, deadline.pollMs());
        if (ready > 0) return VI_SUCCESS;
        if (ready == 0) return VI_ERROR_TMO;
        if (errno != EINTR) return VI_ERROR_SYSTEM_ERROR;
    }
}

ViStatus FdTransport::readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &deadline) {
    chunk = {};
    for (;;) {
        if (const ViStatus status = waitFor(POLLIN, deadline); status < 0) return status;
        const ssize_t got = receive(into, capacity);
        if (got > 0) {
            chunk.count = static_cast<std::size_t>(got);
            return VI_SUCCESS;
        }
        if (got == 0) return failure(0);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failure(errno);
    }
}

// send may take only part of the bytes. `sent` keeps the running total, so after a timeout or
// failure it still tells how many were accepted.
ViStatus FdTransport::write(const ViByte *bytes, std::size_t count, std::size_t &sent, const Deadline &deadline) {
    sent = 0;
    while (sent < count) {
        const ssize_t put = send(bytes + sent, count - sent);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failure(errno);
        if (const ViStatus status = waitFor(POLLOUT, deadline); status < 0) return status;
    }
    return VI_SUCCESS;
}

}  // namespace visa_impl
