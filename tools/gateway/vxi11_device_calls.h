// The VXI-11 calls of one connection, as the procedures of its RPC programs:
// the core channel (links, write, read, status byte, trigger, clear, lock)
// and the abort channel. Each call on a link runs on the core as that
// link's client; a call that must wait (for the lock, for the chain) holds
// up only its own connection.
#ifndef KORVATEP_GATEWAY_VXI11_DEVICE_CALLS_H
#define KORVATEP_GATEWAY_VXI11_DEVICE_CALLS_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "gateway_core.h"
#include "vxi11.h"
#include "vxi11_links.h"
#include "vxi11_rpc.h"

namespace gateway {

struct Vxi11Ports {
    std::uint16_t abort = 0;  // the abort channel, told to each new link
};

class Vxi11DeviceCalls {
public:
    // The largest write taken in one call, and so the longest line.
    static constexpr std::uint32_t maxRecvSize = 4096;

    Vxi11DeviceCalls(Core &core, Vxi11Links &links, const Vxi11Ports &ports, ConnectionId connection,
                     std::string peer);

    // The programs a core-channel connection answers, and an abort-channel one.
    static std::span<const RpcProgram> coreChannel();
    static std::span<const RpcProgram> abortChannel();

    void createLink(const Create_LinkParms &call, Create_LinkResp &result);
    void write(const Device_WriteParms &call, Device_WriteResp &result);
    void read(const Device_ReadParms &call, Device_ReadResp &result);
    void readStatusByte(const Device_GenericParms &call, Device_ReadStbResp &result);
    void trigger(const Device_GenericParms &call, Device_Error &result);
    void clear(const Device_GenericParms &call, Device_Error &result);
    void lock(const Device_LockParms &call, Device_Error &result);
    void unlock(const Device_Link &call, Device_Error &result);
    void destroyLink(const Device_Link &call, Device_Error &result);
    void abort(const Device_Link &call, Device_Error &result);

private:
    // The link `id` of this connection, its abort flag cleared for a new call.
    std::shared_ptr<Vxi11Link> begin(Device_Link id);
    // Waits while another client holds the lock (up to `lockTimeout` with
    // the wait flag, else not at all); the protocol's error code.
    Device_ErrorCode awaitDevice(Vxi11Link &link, Device_Flags flags, std::uint32_t lockTimeout);
    Device_ErrorCode takeLock(Vxi11Link &link, std::chrono::milliseconds timeout);
    // One line through the core as the link's client, waiting for its
    // outcome unless the call is aborted.
    Device_ErrorCode transact(Vxi11Link &link, Message message, std::string *reply);
    Device_ErrorCode send(Vxi11Link &link, const std::string &line, std::uint32_t ioTimeout, Device_Flags flags,
                          std::uint32_t lockTimeout, std::string *reply);

    Core &core_;
    Vxi11Links &links_;
    const Vxi11Ports &ports_;
    ConnectionId connection_;
    std::string peer_;
    std::string readData_;  // what the last device_read's result points to
};

}  // namespace gateway

#endif
