// A listening TCP socket (or a bound UDP one) on a numeric address, and the
// peer or local address of a socket as text ("127.0.0.1:40312", "[::1]:40312").
#ifndef KORVATEP_GATEWAY_LISTEN_SOCKET_H
#define KORVATEP_GATEWAY_LISTEN_SOCKET_H

#include <string>

#include <sys/socket.h>

namespace gateway {

// A non-blocking listening socket, or -1 with `why` set.
int listenOn(const std::string &host, int port, std::string &why);
// A non-blocking datagram socket bound to the address, or -1 with `why` set.
int bindDatagrams(const std::string &host, int port, std::string &why);
// The port a socket is bound to (the one the system picked for port 0).
int boundPort(int socket);
std::string addressText(const sockaddr_storage &address);

}  // namespace gateway

#endif
