/*
 * Opens sockets on numeric addresses and renders socket addresses as text. listenOn and
 * bindDatagrams both go through bindTo, which resolves the literal host and port and creates a
 * non-blocking, close-on-exec socket of the first result's family. bindTo then sets SO_REUSEADDR,
 * binds, and listens for streams; any failure closes the socket and reports why. boundPort and
 * addressText read an IPv4 or IPv6 address by its family.
 */
#include "listen_socket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace gateway {

namespace {

// A socket of `type` bound to the numeric address (listening, for a stream
// socket), or -1 with `why` set.
int bindTo(const std::string &host, int port, int type, std::string &why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    // The numeric flags keep getaddrinfo from any name or service lookup, so a host name is
    // rejected rather than resolved.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo *found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        why = gai_strerror(resolved);
        return -1;
    }
    // Only the first resolved address is used.
    const int fd = socket(found->ai_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    const bool bound = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                       bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                       (type != SOCK_STREAM || listen(fd, SOMAXCONN) == 0);
    freeaddrinfo(found);
    if (!bound) {
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int listenOn(const std::string &host, int port, std::string &why) { return bindTo(host, port, SOCK_STREAM, why); }

int bindDatagrams(const std::string &host, int port, std::string &why) {
    return bindTo(host, port, SOCK_DGRAM, why);
}

int boundPort(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Returns 0 when the address cannot be read.
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) return 0;
    return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
}

std::string addressText(const sockaddr_storage &address) {
    char host[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        // IPv6 hosts are bracketed so the port's colon stays unambiguous, as in [::1]:5026.
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

}  // namespace gateway
