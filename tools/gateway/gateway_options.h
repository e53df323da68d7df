// The gateway's command line, parsed without I/O: which chain to own, where
// to serve it, who may connect, and each client's limits.
#ifndef KORVATEP_GATEWAY_OPTIONS_H
#define KORVATEP_GATEWAY_OPTIONS_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "service_command_line.h"

#include "peer_filter.h"

namespace gateway {

struct ClientLimits {
    std::size_t maxClients = 64;       // connections at once, over every port
    std::size_t maxLineLength = 4096;  // bytes of one line, terminator excluded
    std::size_t maxQueuedLines = 16;   // lines waiting for the link, per client
    std::chrono::seconds idleTimeout{3600};  // silent this long, nothing waiting: dropped
};

struct Options {
    std::string resource;  // the chain's VISA resource
    std::string listen = "127.0.0.1:5026";  // the raw-socket service
    std::string listenBackground;           // the same service for background pollers; empty: none
    std::chrono::milliseconds timeout{2000};  // one exchange on the link
    // A measurement query's reply also answers the same query of any client
    // within this long (no command between); zero: off.
    std::chrono::milliseconds shareReplies{0};
    std::vector<Network> allowed;             // peers that may connect
    ClientLimits limits;
    // The VXI-11 service: its core channel's HOST:PORT; empty: none.
    std::string vxi11;
    // The port mapper's own port; -1: register with the system's rpcbind
    // when it runs, else answer on 111.
    int portMapper = -1;
    // Switch every output off when a VXI-11 lock holder vanishes.
    bool offWhenHolderLost = false;
};

using CommandLine = service::CommandLine<Options>;

CommandLine parseCommandLine(int argc, const char *const argv[]);

// "HOST:PORT" with a numeric IPv4 host or a bracketed IPv6 one ([::1]:5026).
struct ListenAddress {
    std::string host;
    int port = 0;
};
bool parseListenAddress(const std::string &text, ListenAddress &address);

}  // namespace gateway

#endif
