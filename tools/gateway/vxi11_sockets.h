// The sockets of the VXI-11 service and its port mapper: blocking, so each
// is served by a thread of its own, and closed on exec.
#ifndef KORVATEP_GATEWAY_VXI11_SOCKETS_H
#define KORVATEP_GATEWAY_VXI11_SOCKETS_H

#include <cstdint>
#include <string>

#include <sys/socket.h>

namespace gateway {

// A socket bound to the numeric `host` and `port` (0: any free one): a
// listening one for SOCK_STREAM, a datagram one for SOCK_DGRAM. -1 with
// `why` set when it cannot be had; `bound` is the port it got.
int bindSocket(const std::string &host, std::uint16_t port, int type, std::uint16_t &bound, std::string &why);

// "127.0.0.1:40312", "[::1]:40312".
std::string peerName(const sockaddr_storage &peer);

// A client connection: replies go out at once, and a peer that vanishes
// without closing (powered off, network gone) is noticed within about
// half a minute, so its links and its lock do not outlive it for long.
void tuneConnection(int socket);

// Wakes a thread blocked on `socket` in accept or recv (shutdown); the
// socket stays open until its thread is done with it.
void interrupt(int socket);

}  // namespace gateway

#endif
