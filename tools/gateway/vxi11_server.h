// The VXI-11 service's sockets: the core channel and the abort channel,
// each a listening TCP socket, each connection served on a thread of its
// own, so a call that waits for the lock or for the chain holds up no other
// connection. A connection that ends takes the links it created with it.
#ifndef KORVATEP_GATEWAY_VXI11_SERVER_H
#define KORVATEP_GATEWAY_VXI11_SERVER_H

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "event_log.h"
#include "gateway_core.h"
#include "peer_filter.h"
#include "vxi11_device_calls.h"
#include "vxi11_links.h"

namespace gateway {

struct Vxi11Settings {
    std::string host = "127.0.0.1";  // numeric address both channels listen on
    std::uint16_t port = 0;          // the core channel's; 0: any free port
    // Connections served at once; more are refused (each has a thread).
    std::size_t maxConnections = 64;
    // The networks whose peers may connect.
    std::vector<Network> allowed = loopbackNetworks();
};

class Vxi11Server {
public:
    Vxi11Server(Core &core, Vxi11Links &links, EventLog &log, Vxi11Settings settings);
    ~Vxi11Server();  // stop()
    Vxi11Server(const Vxi11Server &) = delete;
    Vxi11Server &operator=(const Vxi11Server &) = delete;

    // Listens on both channels; false with the reason when it cannot.
    bool start(std::string &why);
    std::uint16_t corePort() const { return coreChannel_.port; }
    std::uint16_t abortPort() const { return ports_.abort; }
    // Closes the channels and every connection, and waits for their threads.
    void stop();

private:
    struct Channel {
        Channel(const char *channelName, std::span<const RpcProgram> served) : name(channelName), programs(served) {}
        const char *name;
        std::span<const RpcProgram> programs;
        int socket = -1;
        std::uint16_t port = 0;
        std::thread acceptor;
    };
    struct Connection {
        int socket = -1;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    bool listen(Channel &channel, std::uint16_t port, std::string &why);
    void accept(Channel &channel);
    void serve(Connection &connection, ConnectionId id, std::span<const RpcProgram> programs,
               const std::string &peer);
    void reapFinished();  // with mutex_ held

    Core &core_;
    Vxi11Links &links_;
    EventLog &log_;
    Vxi11Settings settings_;
    Vxi11Ports ports_;
    Channel coreChannel_{"core", Vxi11DeviceCalls::coreChannel()};
    Channel abortChannel_{"abort", Vxi11DeviceCalls::abortChannel()};

    std::mutex mutex_;
    std::list<Connection> connections_;
    ConnectionId nextConnection_ = 1;
    bool stopping_ = false;
};

}  // namespace gateway

#endif
