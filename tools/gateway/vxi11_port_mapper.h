// Where VXI-11 clients find the core channel: the port mapper's GETPORT
// (program 100000, version 2), which they ask on port 111. The gateway
// registers with the system's rpcbind when one runs, as a Linux service
// does; otherwise it answers GETPORT itself, as instruments do.
#ifndef KORVATEP_GATEWAY_VXI11_PORT_MAPPER_H
#define KORVATEP_GATEWAY_VXI11_PORT_MAPPER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <rpc/rpc.h>

#include "peer_filter.h"

namespace gateway {

// Whether the system's rpcbind runs (its local socket takes a connection).
bool systemRpcbindRuns();

// Registers the core channel's TCP port with the system's rpcbind, in
// place of an earlier registration (a gateway that was killed leaves one);
// withdrawn by the destructor.
class RpcbindRegistration {
public:
    explicit RpcbindRegistration(std::uint16_t corePort);
    ~RpcbindRegistration();
    RpcbindRegistration(const RpcbindRegistration &) = delete;
    RpcbindRegistration &operator=(const RpcbindRegistration &) = delete;
    bool registered() const { return registered_; }

private:
    bool registered_ = false;
};

// A port mapper of its own, over TCP and UDP on one port, that knows the
// gateway's two channels and answers the peers of `allowed` alone.
class Vxi11PortMapper {
public:
    Vxi11PortMapper(std::uint16_t corePort, std::uint16_t abortPort, std::vector<Network> allowed);
    ~Vxi11PortMapper();  // stop()
    Vxi11PortMapper(const Vxi11PortMapper &) = delete;
    Vxi11PortMapper &operator=(const Vxi11PortMapper &) = delete;

    // Serves on `host` and `port` (0: any free port); false with the reason.
    bool start(const std::string &host, std::uint16_t port, std::string &why);
    std::uint16_t port() const { return port_; }
    void stop();

    // GETPORT: the port of a program served over TCP, 0 for any other.
    void getPort(const pmap &call, u_int &result);

private:
    void serveStream();
    void serveDatagrams();

    std::uint16_t corePort_;
    std::uint16_t abortPort_;
    std::vector<Network> allowed_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    int streamSocket_ = -1;
    int datagramSocket_ = -1;
    std::thread streamThread_;
    std::thread datagramThread_;
};

}  // namespace gateway

#endif
