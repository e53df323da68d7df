/*
 * Plays a VXI-11 instrument over one loopback connection per client. converse reads each RPC
 * record through readRecord and answers port mapper GETPORT calls and core-channel calls with
 * records built by replyRecord. The scripted settings, the message queue, pending faults and the
 * call log all live in State behind one mutex, which the test's setters and converse share.
 * converse holds the lock while it decodes and answers a core call, and lets it go only while a
 * read waits out its io time-out. Each call takes at most one fault for its procedure, and the
 * fault's delay, hang-up or stray reply acts only after the lock is released.
 */
#include "vxi11_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "vxi11.h"
#include "vxi11_protocol.h"
#include "xdr_value.h"

namespace {

using namespace vxi11;

// In a record mark the top bit flags the last fragment and the low 31 bits give the fragment's
// length; 0x80000010, for example, is a last fragment of 16 bytes.
constexpr std::uint32_t kLastFragment = 0x80000000u;
// An instrument with nothing to send answers a read when its io time-out
// ends; the peer waits no longer than this for it.
constexpr std::uint32_t kLongestIoWaitMs = 2000;
// Each reply is encoded into a buffer this large, then trimmed to what was written.
constexpr std::size_t kLongestRecord = (1u << 20) + 1024;

// Stands in for the result's routine while the reply's header is encoded;
// the result follows, by its own typed routine.
bool_t noResult(XDR *, ...) { return TRUE; }

// A call's argument, decoded and freed by its own routine.
template <typename T>
struct Decoded : vxi11::XdrValue<T> {
    // Decodes at once from where the stream stands, so it must be built right after xdr_callmsg
    // has consumed the call header.
    Decoded(XDR *xdrs, bool_t (*routine)(XDR *, T *)) : vxi11::XdrValue<T>(routine) { this->code(xdrs); }
};

// Joins fragments until one carries the last-fragment bit. It returns nullopt when the connection
// ends inside a mark or a fragment, and converse then ends.
std::optional<std::string> readRecord(PeerConnection &connection) {
    std::string record;
    for (;;) {
        const std::string header = connection.readExactly(4);
        if (header.size() < 4) return std::nullopt;
        std::uint32_t mark = 0;
        std::memcpy(&mark, header.data(), sizeof mark);
        // Record marks travel big-endian.
        mark = ntohl(mark);
        const std::size_t length = mark & ~kLastFragment;
        const std::string fragment = connection.readExactly(length);
        if (fragment.size() < length) return std::nullopt;
        record += fragment;
        if (mark & kLastFragment) return record;
    }
}

// One reply record: the accepted reply's header, then the result.
template <typename Result>
std::string replyRecord(std::uint32_t xid, bool_t (*encode)(XDR *, Result *), Result result,
                        accept_stat stat = SUCCESS) {
    // The first four bytes are kept for the record mark, which is written once the encoded length
    // is known.
    std::string record(kLongestRecord, '\0');
    XDR xdrs;
    xdrmem_create(&xdrs, record.data() + 4, static_cast<u_int>(record.size() - 4), XDR_ENCODE);
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = stat;
    // With no result pointer and noResult as its routine, xdr_replymsg writes only the header, and
    // the typed result is appended after it.
    reply.acpted_rply.ar_results.where = nullptr;
    reply.acpted_rply.ar_results.proc = noResult;
    xdr_replymsg(&xdrs, &reply);
    // A reply that is not SUCCESS, such as PROG_UNAVAIL, carries no result body.
    if (stat == SUCCESS) encode(&xdrs, &result);
    // The position counts only what follows the mark. If 36 bytes were encoded, the mark is
    // 0x80000024 and the record is 40 bytes.
    const std::uint32_t length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    const std::uint32_t mark = htonl(kLastFragment | length);
    std::memcpy(record.data(), &mark, sizeof mark);
    record.resize(4 + length);
    return record;
}

}  // namespace

struct Vxi11Peer::State {
    mutable std::mutex mutex;
    std::uint16_t port = 0;
    std::deque<std::string> messages;
    bool emptyEndPending = false;  // the last piece filled its request exactly
    // create_link's answer reports this as the device's largest write.
    std::uint32_t maxRecvSize = 64 * 1024;
    bool endInEmptyPiece = false;
    bool coreRegistered = true;
    bool lockedByAnother = false;
    std::uint8_t statusByte = 0;
    // Each create_link on any connection takes the next id, so link ids run 1, 2, 3… for the life
    // of the peer.
    int nextLink = 1;
    std::map<std::uint32_t, std::deque<Fault>> faults;
    std::vector<Call> calls;

    // Returns a default Fault, which changes nothing, when none is queued. Callers hold the mutex,
    // and operator[] leaves an empty queue behind for that procedure.
    Fault takeFault(std::uint32_t procedure) {
        auto &pending = faults[procedure];
        if (pending.empty()) return {};
        Fault fault = pending.front();
        pending.pop_front();
        return fault;
    }
};

// state_ exists before the loopback peer starts calling converse, and its port is stored for
// GETPORT answers.
Vxi11Peer::Vxi11Peer() : state_(std::make_shared<State>()) {
    peer_ = std::make_unique<LoopbackPeer>([this](PeerConnection &connection) { converse(connection); });
    state_->port = peer_->port();
}

// The loopback peer goes first, before the State its connections use.
Vxi11Peer::~Vxi11Peer() { peer_.reset(); }

std::string Vxi11Peer::resource(const std::string &device) { return "TCPIP::127.0.0.1::" + device + "::INSTR"; }

void Vxi11Peer::queueMessage(std::string message) {
    std::lock_guard guard(state_->mutex);
    state_->messages.push_back(std::move(message));
}

void Vxi11Peer::setMaxRecvSize(std::uint32_t size) {
    std::lock_guard guard(state_->mutex);
    state_->maxRecvSize = size;
}

void Vxi11Peer::setEndInEmptyPiece(bool separate) {
    std::lock_guard guard(state_->mutex);
    state_->endInEmptyPiece = separate;
}

void Vxi11Peer::setCoreRegistered(bool registered) {
    std::lock_guard guard(state_->mutex);
    state_->coreRegistered = registered;
}

void Vxi11Peer::setLockedByAnother(bool locked) {
    std::lock_guard guard(state_->mutex);
    state_->lockedByAnother = locked;
}

void Vxi11Peer::setStatusByte(std::uint8_t statusByte) {
    std::lock_guard guard(state_->mutex);
    state_->statusByte = statusByte;
}

void Vxi11Peer::faultNext(std::uint32_t procedure, Fault fault) {
    std::lock_guard guard(state_->mutex);
    state_->faults[procedure].push_back(fault);
}

std::vector<Vxi11Peer::Call> Vxi11Peer::calls() const {
    std::lock_guard guard(state_->mutex);
    return state_->calls;
}

// calls() copies the log under the lock, and the copy is filtered without holding it.
std::vector<Vxi11Peer::Call> Vxi11Peer::callsOf(std::uint32_t procedure) const {
    std::vector<Call> found;
    for (Call &call : calls())
        if (call.procedure == procedure) found.push_back(std::move(call));
    return found;
}

void Vxi11Peer::clearLog() {
    std::lock_guard guard(state_->mutex);
    state_->calls.clear();
}

// Serves one connection until its records end, a call header fails to decode, or a fault hangs up.
void Vxi11Peer::converse(PeerConnection &connection) {
    State &state = *state_;
    for (;;) {
        const auto record = readRecord(connection);
        if (!record) return;
        XDR xdrs;
        // The stream only reads during decoding; the cast is there because xdrmem_create takes a
        // plain char pointer.
        xdrmem_create(&xdrs, const_cast<char *>(record->data()), static_cast<u_int>(record->size()), XDR_DECODE);
        rpc_msg message{};
        if (!xdr_callmsg(&xdrs, &message)) return;
        const std::uint32_t xid = message.rm_xid;
        const rpcproc_t procedure = message.rm_call.cb_proc;

        // The answer is the shared port only for DEVICE_CORE while it is registered; otherwise it
        // is 0.
        if (message.rm_call.cb_prog == kPortMapperProgram && procedure == kPortMapperGetPort) {
            Decoded<pmap> wanted(&xdrs, xdr_pmap);
            std::lock_guard guard(state.mutex);
            const bool known = wanted.value.pm_prog == DEVICE_CORE && state.coreRegistered;
            connection.send(replyRecord<u_long>(xid, xdr_u_long, known ? state.port : 0));
            continue;
        }
        // Every other program is refused with PROG_UNAVAIL.
        if (message.rm_call.cb_prog != DEVICE_CORE) {
            connection.send(replyRecord<u_long>(xid, xdr_u_long, 0, PROG_UNAVAIL));
            continue;
        }

        // The call as logged, the fault it meets, and its answer.
        Call call;
        call.procedure = procedure;
        Fault fault;
        std::string answer, stray;
        // A fault's error overrides the result's error field. The stray reply reuses the encoder
        // under the id xid - 7, so for xid 100 it goes out as 93.
        const auto answerWith = [&](auto encode, auto result, auto strayResult) {
            if (fault.error != 0) result.error = fault.error;
            answer = replyRecord(xid, encode, result);
            stray = replyRecord(xid - 7, encode, strayResult);
        };
        const auto generic = [&](const Device_GenericParms &parms) {
            call.flags = parms.flags;
            call.ioTimeoutMs = parms.io_timeout;
            call.lockTimeoutMs = parms.lock_timeout;
        };
        {
            std::unique_lock guard(state.mutex);
            // Every core call, unknown procedures included, takes one pending fault for its
            // procedure.
            fault = state.takeFault(procedure);
            // This code fills the error field of write, read, readstb, trigger, clear and lock;
            // unlock and destroy_link answer 0 even while locked.
            const int locked = state.lockedByAnother ? kDeviceLockedByAnotherLink : 0;
            switch (procedure) {
            case create_link: {
                Decoded<Create_LinkParms> parms(&xdrs, xdr_Create_LinkParms);
                call.data = parms.value.device ? parms.value.device : "";
                call.flags = parms.value.lockDevice;
                call.lockTimeoutMs = parms.value.lock_timeout;
                answerWith(xdr_Create_LinkResp, Create_LinkResp{0, state.nextLink++, 0, state.maxRecvSize},
                           Create_LinkResp{kDeviceNotAccessible, 0, 0, 0});
                break;
            }
            case device_write: {
                Decoded<Device_WriteParms> parms(&xdrs, xdr_Device_WriteParms);
                call.flags = parms.value.flags;
                call.ioTimeoutMs = parms.value.io_timeout;
                call.lockTimeoutMs = parms.value.lock_timeout;
                call.data.assign(parms.value.data.data_val, parms.value.data.data_len);
                // A refused write reports that none of its bytes were taken.
                answerWith(xdr_Device_WriteResp, Device_WriteResp{locked, locked ? 0 : parms.value.data.data_len},
                           Device_WriteResp{kIoError, 0});
                break;
            }
            case device_read: {
                Decoded<Device_ReadParms> parms(&xdrs, xdr_Device_ReadParms);
                const Device_ReadParms &read = parms.value;
                call.flags = read.flags;
                call.ioTimeoutMs = read.io_timeout;
                call.lockTimeoutMs = read.lock_timeout;
                call.requestSize = read.requestSize;
                if (read.flags & kFlagTermCharSet) call.termChar = static_cast<unsigned char>(read.termChar);
                // strayRead points into this array, so its bytes must outlive the reply encoding.
                // Six bytes are sent, without the terminator.
                static char strayBytes[] = "STRAY\n";
                const Device_ReadResp strayRead{0, kReasonEnd, {6, strayBytes}};
                std::string piece;
                int reason = 0;
                if (locked) {
                    answerWith(xdr_Device_ReadResp, Device_ReadResp{locked, 0, {0, nullptr}}, strayRead);
                    break;
                }
                // A withheld END is answered first, as a piece with no data whose reason is END
                // alone.
                if (state.emptyEndPending) {
                    state.emptyEndPending = false;
                    reason = kReasonEnd;
                } else if (state.messages.empty() || fault.waitIoTimeout) {
                    // Nothing to send: the read ends with its io time-out.
                    guard.unlock();
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(std::min(read.io_timeout, kLongestIoWaitMs)));
                    guard.lock();
                    answerWith(xdr_Device_ReadResp, Device_ReadResp{kIoTimeout, 0, {0, nullptr}}, strayRead);
                    break;
                } else {
                    std::string &front = state.messages.front();
                    // Suppose front is "ABCDEF\n", requestSize is 4 and '\n' is the termination
                    // character. The first read sends "ABCD" with REQSIZE and leaves "EF\n". The
                    // next read finds '\n' at 2 and sends three bytes with TERMCHAR and END.
                    std::size_t size = std::min<std::size_t>(front.size(), read.requestSize);
                    if (read.flags & kFlagTermCharSet) {
                        const auto at = front.find(read.termChar);
                        // A termination character counts only within the bytes this read may take.
                        if (at != std::string::npos && at < size) {
                            size = at + 1;
                            reason |= kReasonTermChar;
                        }
                    }
                    piece = front.substr(0, size);
                    front.erase(0, size);
                    if (size == read.requestSize) reason |= kReasonRequestSize;
                    if (front.empty()) {
                        state.messages.pop_front();
                        // The message is used up. If its last piece filled the request exactly and
                        // separate END is set, END is withheld for the next read.
                        if (state.endInEmptyPiece && size == read.requestSize)
                            state.emptyEndPending = true;
                        else
                            reason |= kReasonEnd;
                    }
                }
                // replyRecord encodes piece's bytes into answer before piece goes out of scope.
                answerWith(xdr_Device_ReadResp,
                           Device_ReadResp{0, reason, {static_cast<u_int>(piece.size()), piece.data()}}, strayRead);
                break;
            }
            case device_readstb: {
                Decoded<Device_GenericParms> parms(&xdrs, xdr_Device_GenericParms);
                generic(parms.value);
                answerWith(xdr_Device_ReadStbResp, Device_ReadStbResp{locked, state.statusByte},
                           Device_ReadStbResp{0, 0xEE});
                break;
            }
            case device_trigger:
            case device_clear: {
                Decoded<Device_GenericParms> parms(&xdrs, xdr_Device_GenericParms);
                generic(parms.value);
                answerWith(xdr_Device_Error, Device_Error{locked}, Device_Error{kIoError});
                break;
            }
            case device_lock: {
                Decoded<Device_LockParms> parms(&xdrs, xdr_Device_LockParms);
                call.flags = parms.value.flags;
                call.lockTimeoutMs = parms.value.lock_timeout;
                answerWith(xdr_Device_Error, Device_Error{locked}, Device_Error{kIoError});
                break;
            }
            case device_unlock:
            case destroy_link:
                answerWith(xdr_Device_Error, Device_Error{0}, Device_Error{kIoError});
                break;
            default:
                // Unknown procedures are still logged; they answer kOperationNotSupported.
                answerWith(xdr_Device_Error, Device_Error{kOperationNotSupported}, Device_Error{kIoError});
                break;
            }
            // The call is logged before any delay or hang-up, so it appears in the log even if it
            // is never answered.
            state.calls.push_back(call);
        }
        // The delay runs without the lock.
        if (fault.delay.count() > 0) std::this_thread::sleep_for(fault.delay);
        if (fault.hangUp) {
            // Nothing is sent, and this connection's loop ends.
            connection.reset();
            return;
        }
        // Both replies go on the same connection, the stray one first.
        if (fault.strayReplyFirst) connection.send(stray);
        connection.send(answer);
    }
}
