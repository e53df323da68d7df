#include "vxi11_transport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "rpc_client.h"
#include "tcp_transport.h"
#include "vxi11.h"
#include "vxi11_protocol.h"
#include "xdr_value.h"

namespace visa_impl {
namespace {

// The instrument gives up on a call after its io and lock time-outs; its
// reply may take this much longer to arrive before the call counts as lost.
constexpr ViUInt32 kReplyMarginMs = 1000;
// destroy_link as a session closes: an instrument that does not answer at
// once drops the link anyway when the connection closes.
constexpr ViUInt32 kCloseWaitMs = 1000;
// Reads and writes the instrument's maxRecvSize does not limit.
constexpr std::uint32_t kLargestChunk = 1u << 20;

// The status of an error the instrument returns.
ViStatus deviceStatus(Device_ErrorCode error) {
    struct Row {
        Device_ErrorCode error;
        ViStatus status;
    };
    static constexpr Row kRows[] = {
        {vxi11::kNoError, VI_SUCCESS},
        {vxi11::kSyntaxError, VI_ERROR_INV_PARAMETER},
        {vxi11::kDeviceNotAccessible, VI_ERROR_RSRC_NFOUND},
        {vxi11::kInvalidLinkIdentifier, VI_ERROR_CONN_LOST},  // the link is gone
        {vxi11::kParameterError, VI_ERROR_INV_PARAMETER},
        {vxi11::kOperationNotSupported, VI_ERROR_NSUP_OPER},
        {vxi11::kOutOfResources, VI_ERROR_ALLOC},
        {vxi11::kDeviceLockedByAnotherLink, VI_ERROR_RSRC_LOCKED},
        {vxi11::kNoLockHeldByThisLink, VI_ERROR_SESN_NLOCKED},
        {vxi11::kIoTimeout, VI_ERROR_TMO},
        {vxi11::kInvalidAddress, VI_ERROR_RSRC_NFOUND},
    };
    for (const Row &row : kRows)
        if (row.error == error) return row.status;
    return VI_ERROR_IO;  // I/O error, abort, channel errors
}

// A call's result, freed by its own routine.
template <typename Result>
using Reply = vxi11::XdrValue<Result>;

// What a call gives the instrument to wait: for I/O and for the lock.
struct Waits {
    ViUInt32 ioMs;
    ViUInt32 lockMs;

    // The whole of what is left of the operation's time-out, for each.
    static Waits within(const Deadline &deadline) {
        const ViUInt32 left = deadline.remainingMs();
        return {left, left};
    }
    // How long its reply may take: longer than both, so that the call is not
    // given up while the instrument still, rightly, waits.
    Deadline forReply() const {
        if (ioMs == VI_TMO_INFINITE || lockMs == VI_TMO_INFINITE) return Deadline(VI_TMO_INFINITE);
        const std::uint64_t total = std::uint64_t{ioMs} + lockMs + kReplyMarginMs;
        return Deadline(static_cast<ViUInt32>(std::min<std::uint64_t>(total, VI_TMO_INFINITE - 1)));
    }
};

// A call on `client` with typed arguments and result.
template <typename Args, typename Result>
ViStatus rpcCall(RpcClient &client, std::uint32_t procedure, bool_t (*encode)(XDR *, Args *), Args args,
                 Reply<Result> &reply, const Deadline &deadline) {
    return client.call(
        procedure, [&](XDR *xdrs) { return encode(xdrs, &args) != 0; },
        [&](XDR *xdrs) { return reply.code(xdrs); }, deadline);
}

// One link to a device: the core channel's connection and the link's id.
struct Link {
    std::unique_ptr<RpcClient> core;
    Device_Link id = 0;
    std::uint32_t largestWrite = kLargestChunk;
};

// The core channel's TCP port, from the host's port mapper.
ViStatus findCoreChannel(const std::string &host, std::uint16_t portMapperPort, const Deadline &deadline,
                         std::uint16_t &port) {
    std::unique_ptr<RpcClient> portMapper;
    ViStatus status = RpcClient::connect(host, portMapperPort, vxi11::kPortMapperProgram, vxi11::kPortMapperVersion, deadline, portMapper);
    if (status < 0) return status;
    pmap wanted{DEVICE_CORE, DEVICE_CORE_VERSION, vxi11::kProtocolTcp, 0};
    Reply<u_long> found(xdr_u_long);
    status = rpcCall(*portMapper, vxi11::kPortMapperGetPort, xdr_pmap, wanted, found, deadline);
    if (status == VI_ERROR_TMO) return status;
    // A host that does not know the program has no VXI-11 instrument.
    if (status < 0 || found.value == 0 || found.value > 0xFFFF) return VI_ERROR_RSRC_NFOUND;
    port = static_cast<std::uint16_t>(found.value);
    return VI_SUCCESS;
}

// A new link to the address's device; with `lockDevice`, holding the
// device's lock, waited for until the deadline.
ViStatus createLink(const ResourceAddress &address, std::uint16_t portMapperPort, bool lockDevice,
                    const Deadline &deadline, Link &link) {
    std::uint16_t corePort = 0;
    ViStatus status = findCoreChannel(address.host, portMapperPort, deadline, corePort);
    if (status < 0) return status;
    status = RpcClient::connect(address.host, corePort, DEVICE_CORE, DEVICE_CORE_VERSION, deadline, link.core);
    if (status < 0) return status;
    if (deadline.expired()) return VI_ERROR_TMO;
    const Waits waits{0, lockDevice ? deadline.remainingMs() : 0};
    Create_LinkParms parms{static_cast<int>(::getpid()), lockDevice, waits.lockMs,
                           const_cast<char *>(address.device.c_str())};
    Reply<Create_LinkResp> created(xdr_Create_LinkResp);
    status = rpcCall(*link.core, create_link, xdr_Create_LinkParms, parms, created, waits.forReply());
    if (status < 0) return status;
    if (created.value.error != 0) return deviceStatus(created.value.error);
    link.id = created.value.lid;
    if (created.value.maxRecvSize > 0) link.largestWrite = std::min(created.value.maxRecvSize, kLargestChunk);
    return VI_SUCCESS;
}

class Vxi11Transport final : public Transport {
public:
    Vxi11Transport(ResourceAddress address, std::uint16_t portMapperPort, Link link)
        : address_(std::move(address)), portMapperPort_(portMapperPort), link_(std::move(link)) {}

    ~Vxi11Transport() override {
        if (!connected()) return;
        Reply<Device_Error> destroyed(xdr_Device_Error);
        rpcCall(*link_.core, destroy_link, xdr_Device_Link, link_.id, destroyed, Deadline(kCloseWaitMs));
    }
    Vxi11Transport(const Vxi11Transport &) = delete;
    Vxi11Transport &operator=(const Vxi11Transport &) = delete;

    // device_write, in pieces the instrument takes; the last ends the
    // message (END).
    ViStatus write(const ViByte *bytes, std::size_t count, std::size_t &sent, const Deadline &deadline) override {
        sent = 0;
        do {
            if (deadline.expired()) return VI_ERROR_TMO;
            const std::size_t size = std::min<std::size_t>(count - sent, link_.largestWrite);
            const bool last = sent + size == count;
            const Waits waits = Waits::within(deadline);
            Device_WriteParms parms{link_.id, waits.ioMs, waits.lockMs, vxi11::kFlagWaitLock | (last ? vxi11::kFlagEnd : 0),
                                    {static_cast<u_int>(size), reinterpret_cast<char *>(const_cast<ViByte *>(bytes + sent))}};
            Reply<Device_WriteResp> written(xdr_Device_WriteResp);
            if (const ViStatus status = call(device_write, xdr_Device_WriteParms, parms, written, waits); status < 0)
                return status;
            sent += std::min<std::size_t>(written.value.size, size);
            if (written.value.error != 0) return outcome(written.value.error);
            // An instrument that takes nothing and says nothing would be
            // asked again until the deadline.
            if (written.value.size == 0 && size > 0) return VI_ERROR_IO;
        } while (sent < count);
        return VI_SUCCESS;
    }

    // One device_read: up to `capacity` bytes, ending at END (marked) or at
    // the termination character when reads end there.
    ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &deadline) override {
        chunk = {};
        if (deadline.expired()) return VI_ERROR_TMO;
        const Waits waits = Waits::within(deadline);
        Device_ReadParms parms{link_.id,
                               static_cast<u_int>(std::min<std::size_t>(capacity, kLargestChunk)),
                               waits.ioMs,
                               waits.lockMs,
                               vxi11::kFlagWaitLock | (termchar_ ? vxi11::kFlagTermCharSet : 0),
                               static_cast<char>(termchar_.value_or(0))};
        Reply<Device_ReadResp> read(xdr_Device_ReadResp);
        if (const ViStatus status = call(device_read, xdr_Device_ReadParms, parms, read, waits); status < 0)
            return status;
        const std::size_t length = read.value.data.data_len;
        if (length > capacity) return VI_ERROR_IO;
        // Bytes that came before a failure are delivered; the next read
        // reports it.
        if (read.value.error != 0 && length == 0) return outcome(read.value.error);
        if (length > 0) std::memcpy(into, read.value.data.data_val, length);
        chunk.count = length;
        chunk.endOfMessage = read.value.error == 0 && (read.value.reason & vxi11::kReasonEnd) != 0;
        return VI_SUCCESS;
    }

    void endReadsAt(std::optional<ViByte> termchar) override { termchar_ = termchar; }

    std::optional<ViStatus> serialPoll(ViUInt16 &statusByte, const Deadline &deadline) override {
        Reply<Device_ReadStbResp> polled(xdr_Device_ReadStbResp);
        const ViStatus status = genericCall(device_readstb, polled, deadline);
        if (status >= 0) statusByte = polled.value.stb;
        return status;
    }

    std::optional<ViStatus> trigger(const Deadline &deadline) override {
        Reply<Device_Error> triggered(xdr_Device_Error);
        return genericCall(device_trigger, triggered, deadline);
    }

    // A device clear on the link, which empties the instrument's queues; a
    // new link when the connection failed or a reply never came (the
    // instrument may still be busy with that call, and would answer nothing
    // else on it before).
    ViStatus reestablish(const Deadline &deadline, Deadline::Clock::time_point) override {
        if (connected() && !replyMissed_ && !linkLost_) {
            Reply<Device_Error> cleared(xdr_Device_Error);
            const ViStatus status = genericCall(device_clear, cleared, deadline);
            if (status != VI_ERROR_CONN_LOST) return status;
        }
        return newLink(deadline);
    }

    std::optional<ViStatus> lockDevice(ViUInt32 timeoutMs) override {
        const Waits waits{0, timeoutMs};
        Device_LockParms parms{link_.id, vxi11::kFlagWaitLock, waits.lockMs};
        Reply<Device_Error> locked(xdr_Device_Error);
        ViStatus status = call(device_lock, xdr_Device_LockParms, parms, locked, waits);
        if (status >= 0) status = outcome(locked.value.error);
        if (status >= 0) holdsLock_ = true;
        return status;
    }

    std::optional<ViStatus> unlockDevice(const Deadline &deadline) override {
        // A lock whose link is gone is gone with it.
        holdsLock_ = false;
        Reply<Device_Error> unlocked(xdr_Device_Error);
        const ViStatus status = call(device_unlock, xdr_Device_Link, link_.id, unlocked, Waits::within(deadline));
        return status < 0 ? status : outcome(unlocked.value.error);
    }

    // Asks for the lock without waiting: granted, it was free (and is given
    // back at once); refused as locked, another link holds it.
    std::optional<bool> lockedByAnother(const Deadline &deadline) override {
        if (holdsLock_) return false;
        const Waits waits{0, 0};
        Device_LockParms parms{link_.id, 0, 0};
        Reply<Device_Error> probed(xdr_Device_Error);
        if (call(device_lock, xdr_Device_LockParms, parms, probed, waits) < 0) return std::nullopt;
        if (probed.value.error == vxi11::kDeviceLockedByAnotherLink) return true;
        if (probed.value.error != 0) return std::nullopt;
        Reply<Device_Error> unlocked(xdr_Device_Error);
        call(device_unlock, xdr_Device_Link, link_.id, unlocked, Waits::within(deadline));
        return false;
    }

private:
    bool connected() const { return link_.core && link_.core->usable(); }

    // The status of the instrument's error; an instrument that no longer
    // knows the link needs a new one.
    ViStatus outcome(Device_ErrorCode error) {
        if (error == vxi11::kInvalidLinkIdentifier) linkLost_ = true;
        return deviceStatus(error);
    }

    template <typename Args, typename Result>
    ViStatus call(std::uint32_t procedure, bool_t (*encode)(XDR *, Args *), Args args, Reply<Result> &reply,
                  const Waits &waits) {
        if (!link_.core) return VI_ERROR_CONN_LOST;
        const ViStatus status = rpcCall(*link_.core, procedure, encode, args, reply, waits.forReply());
        if (status == VI_ERROR_TMO) replyMissed_ = true;
        return status;
    }

    // The calls whose arguments are the link, flags and both time-outs.
    template <typename Result>
    ViStatus genericCall(std::uint32_t procedure, Reply<Result> &reply, const Deadline &deadline) {
        if (deadline.expired()) return VI_ERROR_TMO;
        const Waits waits = Waits::within(deadline);
        Device_GenericParms parms{link_.id, vxi11::kFlagWaitLock, waits.lockMs, waits.ioMs};
        const ViStatus status = call(procedure, xdr_Device_GenericParms, parms, reply, waits);
        return status < 0 ? status : outcome(reply.value.error);
    }

    // Drops the connection (the instrument drops the link with it, and its
    // lock) and makes a new link, holding the lock again if this one held it.
    ViStatus newLink(const Deadline &deadline) {
        // The old link goes first, so that the new one does not wait for
        // the lock the old one holds.
        link_ = Link{};
        replyMissed_ = false;
        linkLost_ = false;
        return createLink(address_, portMapperPort_, holdsLock_, deadline, link_);
    }

    const ResourceAddress address_;
    const std::uint16_t portMapperPort_;
    Link link_;
    std::optional<ViByte> termchar_;
    bool holdsLock_ = false;
    // A call's reply did not come in time: the instrument may still be busy
    // with it.
    bool replyMissed_ = false;
    bool linkLost_ = false;  // the instrument said it knows the link no more
};

}  // namespace

ViStatus openVxi11TransportVia(std::uint16_t portMapperPort, const ResourceAddress &address,
                               ViUInt32 openTimeoutMs, std::unique_ptr<Transport> &transport) {
    Link link;
    const ViStatus status = createLink(address, portMapperPort, false,
                                       Deadline(openTimeoutMs ? openTimeoutMs : kDefaultConnectTimeoutMs), link);
    if (status < 0) return status;
    transport = std::make_unique<Vxi11Transport>(address, portMapperPort, std::move(link));
    return VI_SUCCESS;
}

ViStatus openVxi11Transport(const ResourceAddress &address, ViUInt32 openTimeoutMs,
                            std::unique_ptr<Transport> &transport) {
    return openVxi11TransportVia(vxi11::kPortMapperPort, address, openTimeoutMs, transport);
}

}  // namespace visa_impl
