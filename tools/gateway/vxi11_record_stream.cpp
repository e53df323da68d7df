/*
 * Frames RPC records on a TCP stream. readRecord joins fragments behind their length headers up to
 * a byte limit, and writeRecord sends a record as a single last fragment. Both rely on helpers
 * that loop until every byte has moved.
 */
#include "vxi11_record_stream.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>

namespace gateway {

namespace {

constexpr std::uint32_t lastFragment = 0x80000000u;

bool receiveAll(int socket, char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(socket, data, size, 0);
        // EINTR is retried. A 0 from recv (peer closed) or any other error fails.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sendAll(int socket, const char *data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

RecordRead readRecord(int socket, std::string &record, std::size_t limit) {
    record.clear();
    for (;;) {
        std::uint32_t header = 0;
        if (!receiveAll(socket, reinterpret_cast<char *>(&header), sizeof header)) return RecordRead::Closed;
        header = ntohl(header);
        const std::size_t length = header & ~lastFragment;
        // Written as a subtraction, since record.size() stays within limit, so no sum can
        // overflow. With limit 1024 and 1000 bytes held, a 30-byte fragment is refused (30 > 24).
        if (length > limit - record.size()) return RecordRead::TooLong;
        const std::size_t start = record.size();
        record.resize(start + length);
        if (!receiveAll(socket, record.data() + start, length)) return RecordRead::Closed;
        if ((header & lastFragment) != 0) return RecordRead::Whole;
    }
}

bool writeRecord(int socket, std::span<const char> record) {
    std::string message(sizeof(std::uint32_t), '\0');
    // The top bit plus the size, e.g. 0x80000010 for 16 bytes. Header and body go out from one
    // buffer.
    const std::uint32_t header = htonl(lastFragment | static_cast<std::uint32_t>(record.size()));
    std::memcpy(message.data(), &header, sizeof header);
    message.append(record.data(), record.size());
    return sendAll(socket, message.data(), message.size());
}

}  // namespace gateway
