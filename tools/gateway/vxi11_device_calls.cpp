/*
 * Serves the VXI-11 procedures for one RPC connection. The tables below map each procedure number
 * either to a member or to a stub that answers only with "operation not supported". The abort
 * program is a separate table on its own channel, so device_abort can reach a link while a core
 * call waits. A call on a link starts with begin, which finds the link of this connection and
 * clears its abort flag. Work on the chain goes through send and transact: they submit a Message
 * to the core as the link's client and wait on the link's condition variable for the completion or
 * an abort. Replies to queries are buffered in the link's messages and handed out by read.
 */
#include "vxi11_device_calls.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <strings.h>
#include <thread>

#include "vxi11_protocol.h"

namespace gateway {

namespace {

using std::chrono::milliseconds;

// The device a link may name: the chain behind the gateway.
constexpr const char *deviceName = "inst0";
// What device_trigger sends: the chain's trigger of every unit's triggered
// voltage and current, as a bus trigger fires a whole bench.
constexpr const char *triggerLine = "TRIGGER0:TYPE 3";
constexpr const char *statusByteQuery = "*STB?";
// How often a call that waits for another client's lock looks again.
constexpr milliseconds lockPoll{10};
// How long a wait for the lock goes on before it looks for an abort.
constexpr milliseconds lockSlice{100};

// Casts a typed XDR routine to the generic xdrproc_t that the RPC tables store.
template <class T>
xdrproc_t coder(bool_t (*routine)(XDR *, T *)) {
    return reinterpret_cast<xdrproc_t>(routine);
}

// Both results these procedures have begin with the error code.
void notSupported(void *, const void *, void *result) {
    *static_cast<Device_ErrorCode *>(result) = vxi11::kOperationNotSupported;
}

// Builds a table row whose handler ignores the arguments and sets only the error code.
RpcProcedure unsupported(rpcproc_t number, xdrproc_t arguments, std::size_t argumentsSize, xdrproc_t result,
                         std::size_t resultSize) {
    return {number, arguments, argumentsSize, result, resultSize, notSupported};
}

// The core channel: nine procedures are bound to members, and the other six are answered as
// unsupported.
const std::array coreProcedures{
    rpcMethod<&Vxi11DeviceCalls::createLink>(create_link, coder(xdr_Create_LinkParms), coder(xdr_Create_LinkResp)),
    rpcMethod<&Vxi11DeviceCalls::write>(device_write, coder(xdr_Device_WriteParms), coder(xdr_Device_WriteResp)),
    rpcMethod<&Vxi11DeviceCalls::read>(device_read, coder(xdr_Device_ReadParms), coder(xdr_Device_ReadResp)),
    rpcMethod<&Vxi11DeviceCalls::readStatusByte>(device_readstb, coder(xdr_Device_GenericParms),
                                                 coder(xdr_Device_ReadStbResp)),
    rpcMethod<&Vxi11DeviceCalls::trigger>(device_trigger, coder(xdr_Device_GenericParms), coder(xdr_Device_Error)),
    rpcMethod<&Vxi11DeviceCalls::clear>(device_clear, coder(xdr_Device_GenericParms), coder(xdr_Device_Error)),
    rpcMethod<&Vxi11DeviceCalls::lock>(device_lock, coder(xdr_Device_LockParms), coder(xdr_Device_Error)),
    rpcMethod<&Vxi11DeviceCalls::unlock>(device_unlock, coder(xdr_Device_Link), coder(xdr_Device_Error)),
    rpcMethod<&Vxi11DeviceCalls::destroyLink>(destroy_link, coder(xdr_Device_Link), coder(xdr_Device_Error)),
    unsupported(device_remote, coder(xdr_Device_GenericParms), sizeof(Device_GenericParms), coder(xdr_Device_Error),
                sizeof(Device_Error)),
    unsupported(device_local, coder(xdr_Device_GenericParms), sizeof(Device_GenericParms), coder(xdr_Device_Error),
                sizeof(Device_Error)),
    unsupported(device_enable_srq, coder(xdr_Device_EnableSrqParms), sizeof(Device_EnableSrqParms),
                coder(xdr_Device_Error), sizeof(Device_Error)),
    unsupported(device_docmd, coder(xdr_Device_DocmdParms), sizeof(Device_DocmdParms), coder(xdr_Device_DocmdResp),
                sizeof(Device_DocmdResp)),
    unsupported(create_intr_chan, coder(xdr_Device_RemoteFunc), sizeof(Device_RemoteFunc), coder(xdr_Device_Error),
                sizeof(Device_Error)),
    unsupported(destroy_intr_chan, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), 0, coder(xdr_Device_Error),
                sizeof(Device_Error)),
};
const std::array corePrograms{RpcProgram{DEVICE_CORE, DEVICE_CORE_VERSION, coreProcedures}};

const std::array abortProcedures{
    rpcMethod<&Vxi11DeviceCalls::abort>(device_abort, coder(xdr_Device_Link), coder(xdr_Device_Error)),
};
// The abort channel answers device_abort alone; a connection on it serves no other call.
const std::array abortPrograms{RpcProgram{DEVICE_ASYNC, DEVICE_ASYNC_VERSION, abortProcedures}};

// A lost link, a client that is gone and a stopping core all reach the client as an I/O error, and
// a full queue as out of resources.
Device_ErrorCode errorOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done:
        return vxi11::kNoError;
    case Outcome::Locked:
        return vxi11::kDeviceLockedByAnotherLink;
    case Outcome::IoTimeout:
        return vxi11::kIoTimeout;
    case Outcome::QueueFull:
        return vxi11::kOutOfResources;
    case Outcome::LinkLost:
    case Outcome::ClientGone:
    case Outcome::Stopped:
        break;
    }
    return vxi11::kIoError;
}

// Without the wait flag the wait is zero, so a lock held elsewhere fails the call at once.
milliseconds lockWait(Device_Flags flags, std::uint32_t lockTimeout) {
    return (flags & vxi11::kFlagWaitLock) != 0 ? milliseconds(lockTimeout) : milliseconds(0);
}

}  // namespace

Vxi11DeviceCalls::Vxi11DeviceCalls(Core &core, Vxi11Links &links, const Vxi11Ports &ports, ConnectionId connection,
                                   std::string peer)
    : core_(core), links_(links), ports_(ports), connection_(connection), peer_(std::move(peer)) {}

std::span<const RpcProgram> Vxi11DeviceCalls::coreChannel() { return corePrograms; }
std::span<const RpcProgram> Vxi11DeviceCalls::abortChannel() { return abortPrograms; }

void Vxi11DeviceCalls::createLink(const Create_LinkParms &call, Create_LinkResp &result) {
    // The device name is matched without regard to case, and a missing name is refused the same
    // way.
    if (call.device == nullptr || strcasecmp(call.device, deviceName) != 0) {
        result.error = vxi11::kDeviceNotAccessible;
        return;
    }
    // The link and its core client must exist before the lock is tried, because takeLock locks as
    // that client.
    const auto link = links_.create(connection_, peer_);
    if (call.lockDevice) {
        const Device_ErrorCode locked = takeLock(*link, milliseconds(call.lock_timeout));
        if (locked != vxi11::kNoError) {
            // A link whose lock was not granted is destroyed, so the client is never given a link
            // it cannot use.
            links_.destroy(link->id, connection_);
            result.error = locked;
            return;
        }
    }
    result.lid = link->id;
    result.abortPort = ports_.abort;
    result.maxRecvSize = maxRecvSize;
}

void Vxi11DeviceCalls::write(const Device_WriteParms &call, Device_WriteResp &result) {
    const auto link = begin(call.lid);
    if (!link) {
        result.error = vxi11::kInvalidLinkIdentifier;
        return;
    }
    if ((result.error = awaitDevice(*link, call.flags, call.lock_timeout)) != vxi11::kNoError) return;
    // Example: 5000 bytes with END take 4096, and end is false, so the message stays open and size
    // tells the client to send the other 904.
    const std::uint32_t taken = std::min(call.data.data_len, maxRecvSize);
    const bool end = (call.flags & vxi11::kFlagEnd) != 0 && taken == call.data.data_len;
    std::optional<std::vector<std::string>> lines;
    {
        std::lock_guard lock(link->mutex);
        // Returns the lines to send now, or no value, which fails the call as out of resources.
        lines = link->messages.write(std::string_view(call.data.data_val, taken), end);
        // A new query makes the replies left unread stale, as on an instrument.
        if (lines && std::any_of(lines->begin(), lines->end(), isQuery)) link->messages.discardReplies();
    }
    if (!lines) {
        result.error = vxi11::kOutOfResources;
        return;
    }
    // Lines go to the chain one at a time and in order. The first failure ends the call with its
    // error, and lines already sent stay sent.
    for (const std::string &line : *lines) {
        std::string reply;
        const bool query = isQuery(line);
        result.error = send(*link, line, call.io_timeout, call.flags, call.lock_timeout, query ? &reply : nullptr);
        if (result.error != vxi11::kNoError) return;
        // The reply is queued for a later device_read; this happens under the mutex because
        // completions and aborts also touch the link.
        if (query) {
            std::lock_guard lock(link->mutex);
            link->messages.addReply(reply);
        }
    }
    result.size = taken;
}

void Vxi11DeviceCalls::read(const Device_ReadParms &call, Device_ReadResp &result) {
    const auto link = begin(call.lid);
    if (!link) {
        result.error = vxi11::kInvalidLinkIdentifier;
        return;
    }
    if ((result.error = awaitDevice(*link, call.flags, call.lock_timeout)) != vxi11::kNoError) return;
    std::optional<Vxi11Messages::Piece> piece;
    {
        std::lock_guard lock(link->mutex);
        // The termination character counts only when its flag is set.
        const auto termChar = (call.flags & vxi11::kFlagTermCharSet) != 0 ? std::optional<char>(call.termChar)
                                                                          : std::nullopt;
        // Nothing is asked of the chain here: read hands out replies that write has already
        // gathered.
        piece = link->messages.read(call.requestSize, termChar);
    }
    // Every reply was read back with its query: none is on its way.
    if (!piece) {
        result.error = vxi11::kIoTimeout;
        return;
    }
    // Kept in the object because result points into it after read returns; the next read replaces
    // it.
    readData_ = std::move(piece->data);
    result.reason = piece->reason;
    result.data.data_val = readData_.data();
    result.data.data_len = static_cast<u_int>(readData_.size());
}

void Vxi11DeviceCalls::readStatusByte(const Device_GenericParms &call, Device_ReadStbResp &result) {
    const auto link = begin(call.lid);
    if (!link) {
        result.error = vxi11::kInvalidLinkIdentifier;
        return;
    }
    std::string reply;
    // The status byte comes from the chain's reply to *STB?, sent through the core like any query.
    result.error = send(*link, statusByteQuery, call.io_timeout, call.flags, call.lock_timeout, &reply);
    if (result.error != vxi11::kNoError) return;
    unsigned value = 0;
    // Example: a reply of 16 gives stb 16, while text that is not a decimal number, or a value
    // above 255, is an I/O error.
    const auto parsed = std::from_chars(reply.data(), reply.data() + reply.size(), value);
    if (parsed.ec != std::errc() || value > 0xFF) {
        result.error = vxi11::kIoError;
        return;
    }
    result.stb = static_cast<u_char>(value);
}

void Vxi11DeviceCalls::trigger(const Device_GenericParms &call, Device_Error &result) {
    const auto link = begin(call.lid);
    // The trigger line goes to the chain as a command with no reply.
    result.error = link ? send(*link, triggerLine, call.io_timeout, call.flags, call.lock_timeout, nullptr)
                        : vxi11::kInvalidLinkIdentifier;
}

void Vxi11DeviceCalls::clear(const Device_GenericParms &call, Device_Error &result) {
    const auto link = begin(call.lid);
    if (!link) {
        result.error = vxi11::kInvalidLinkIdentifier;
        return;
    }
    // The link's own input and output: the chain is shared, so nothing is
    // sent to it that would clear another client's exchange.
    if ((result.error = awaitDevice(*link, call.flags, call.lock_timeout)) != vxi11::kNoError) return;
    std::lock_guard lock(link->mutex);
    link->messages.clear();
}

void Vxi11DeviceCalls::lock(const Device_LockParms &call, Device_Error &result) {
    const auto link = begin(call.lid);
    // With the wait flag, takeLock tries for up to lock_timeout; without it, the lock is tried
    // once.
    result.error = link ? takeLock(*link, lockWait(call.flags, call.lock_timeout)) : vxi11::kInvalidLinkIdentifier;
}

void Vxi11DeviceCalls::unlock(const Device_Link &call, Device_Error &result) {
    const auto link = begin(call);
    if (!link) {
        result.error = vxi11::kInvalidLinkIdentifier;
    } else if (!core_.unlock(link->client)) {
        result.error = vxi11::kNoLockHeldByThisLink;
    }
}

void Vxi11DeviceCalls::destroyLink(const Device_Link &call, Device_Error &result) {
    // Only a link of this connection can be destroyed.
    if (!links_.destroy(call, connection_)) result.error = vxi11::kInvalidLinkIdentifier;
}

void Vxi11DeviceCalls::abort(const Device_Link &call, Device_Error &result) {
    // The link is found by id alone, because the abort arrives on the abort channel, a different
    // connection from the link's own.
    if (!links_.abort(call)) result.error = vxi11::kInvalidLinkIdentifier;
}

std::shared_ptr<Vxi11Link> Vxi11DeviceCalls::begin(Device_Link id) {
    // A link of another connection is not found, and while the links are stopping no link is
    // found.
    auto link = links_.find(id, connection_);
    if (link) {
        std::lock_guard lock(link->mutex);
        // A new call starts unaborted, so an abort that came before it does not end it.
        link->aborted = false;
    }
    return link;
}

Device_ErrorCode Vxi11DeviceCalls::awaitDevice(Vxi11Link &link, Device_Flags flags, std::uint32_t lockTimeout) {
    const auto deadline = SteadyClock::now() + lockWait(flags, lockTimeout);
    for (;;) {
        // The core is asked without the link's mutex held: its completions take it.
        const auto holder = core_.lockHolder();
        // If no one holds the lock, or this link's client holds it, the call goes on.
        if (!holder || *holder == link.client) return vxi11::kNoError;
        std::unique_lock lock(link.mutex);
        if (link.aborted) return vxi11::kAbort;
        // Without the wait flag the deadline is now, so another client's lock fails the first
        // pass. With it, for example 250 ms, the holder is checked about every 10 ms until the
        // deadline.
        if (SteadyClock::now() >= deadline) return vxi11::kDeviceLockedByAnotherLink;
        // An abort notifies changed, which cuts this wait short.
        link.changed.wait_for(lock, lockPoll);
    }
}

Device_ErrorCode Vxi11DeviceCalls::takeLock(Vxi11Link &link, milliseconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        // Example for 250 ms: the core is asked for 100, 100 and then 50 ms. After the last
        // attempt left was 50, not above the slice, so the lock is refused. A timeout of zero asks
        // only once.
        const auto left = std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now()));
        // Any answer but TimedOut counts as the lock being held.
        if (core_.lock(link.client, std::min(left, lockSlice)) != LockTable::Taken::TimedOut) return vxi11::kNoError;
        std::lock_guard lock(link.mutex);
        if (link.aborted) return vxi11::kAbort;
        if (left <= lockSlice) return vxi11::kDeviceLockedByAnotherLink;
    }
}

Device_ErrorCode Vxi11DeviceCalls::send(Vxi11Link &link, const std::string &line, std::uint32_t ioTimeout,
                                        Device_Flags flags, std::uint32_t lockTimeout, std::string *reply) {
    Message message;
    message.text = line;
    message.expectsReply = reply != nullptr;
    // The I/O deadline starts now, when the message is built.
    message.ioDeadline = SteadyClock::now() + milliseconds(ioTimeout);
    message.lockTimeout = lockWait(flags, lockTimeout);
    return transact(link, std::move(message), reply);
}

Device_ErrorCode Vxi11DeviceCalls::transact(Vxi11Link &link, Message message, std::string *reply) {
    std::uint64_t call = 0;
    {
        std::lock_guard lock(link.mutex);
        // Each call gets a number so that a late completion can tell it belongs to an aborted
        // call.
        call = ++link.call;
    }
    // The completion holds a shared_ptr to the link, so the link stays valid even if it is
    // destroyed before the chain answers. It notifies after releasing the mutex.
    core_.submit(link.client, std::move(message), [target = link.shared_from_this(), call](const Result &result) {
        {
            std::lock_guard lock(target->mutex);
            if (target->call != call) return;  // the call was aborted and another began
            target->answered = call;
            target->result = result;
        }
        target->changed.notify_all();
    });
    std::unique_lock lock(link.mutex);
    // This wait has no time limit of its own; only the core's completion or an abort ends it.
    link.changed.wait(lock, [&] { return link.answered == call || link.aborted; });
    if (link.answered != call) {
        ++link.call;  // its result, when it comes, is thrown away
        return vxi11::kAbort;
    }
    // The result is read under the link's mutex, where the completion stored it.
    if (reply != nullptr) *reply = std::move(link.result.reply);
    return errorOf(link.result.outcome);
}

}  // namespace gateway
