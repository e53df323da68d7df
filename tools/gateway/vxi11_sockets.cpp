/*
 * Sets up accepted VXI-11 connections and wakes threads blocked on their sockets.
 */
#include "vxi11_sockets.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace gateway {

// Only O_NONBLOCK is cleared; the other flags are kept.
void makeBlocking(int socket) { ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK); }

void tuneConnection(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // An idle peer is probed after 10 s, then every 5 s, and after 3 missed probes it is dropped:
    // 10 + 3×5 = 25 s, the same cap the user timeout puts on unacknowledged data.
    const int idleSeconds = 10;
    const int probeSeconds = 5;
    const int probes = 3;
    const unsigned unacknowledgedMs = 25000;
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &probeSeconds, sizeof probeSeconds);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
}

void interrupt(int socket) { ::shutdown(socket, SHUT_RDWR); }

}  // namespace gateway
