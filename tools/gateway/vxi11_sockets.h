// What the VXI-11 service and its port mapper do with their sockets beyond
// binding them (listen_socket.h): each is served by a thread of its own
// that blocks on it.
#ifndef KORVATEP_GATEWAY_VXI11_SOCKETS_H
#define KORVATEP_GATEWAY_VXI11_SOCKETS_H

namespace gateway {

// Makes calls on the socket block, as its thread wants them.
void makeBlocking(int socket);

// A client connection: replies go out at once, and a peer that vanishes
// without closing (powered off, network gone) is noticed within about
// half a minute, so its links and its lock do not outlive it for long.
void tuneConnection(int socket);

// Wakes a thread blocked on `socket` in accept, recv or recvfrom
// (shutdown); the socket stays open until its thread is done with it.
void interrupt(int socket);

}  // namespace gateway

#endif
