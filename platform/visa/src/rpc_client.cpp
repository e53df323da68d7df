/*
 * Carries ONC RPC calls over one TCP stream for one program and version. call() takes a fresh
 * transaction id, sendCall() encodes the call header and the caller's arguments behind a four-byte
 * record mark and writes the whole record, and receiveRecord() reassembles record-marked fragments
 * from the read buffer until one record is complete. Records whose id is not the call's are
 * skipped, and the matching one is decoded header first, then by the caller's routine. The read
 * buffer, a partial fragment mark and the record being assembled survive across calls, so a record
 * cut short by a deadline is finished by the next receive. Any failure that could leave the stream
 * out of step goes through fail(), which closes it for good.
 */
#include "rpc_client.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

#include "tcp_transport.h"

namespace visa_impl {
namespace {

// The high bit of a record mark flags the record's last fragment; the low 31 bits carry the
// fragment's length.
constexpr std::uint32_t kLastFragment = 0x80000000u;
// No reply of ours comes near this; a longer record is no reply of ours.
constexpr std::size_t kLongestRecord = 1u << 20;
// The encode buffer doubles from 1024 bytes up to this size, 17 sizes in all; a call that still
// does not fit is refused.
constexpr std::size_t kLongestCall = 64u << 20;

// A first transaction id that differs from one connection to the next.
std::uint32_t firstXid() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Steady-clock microseconds truncated to 32 bits; call() increments from here, wrapping to 0
    // past the largest value as unsigned arithmetic does.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Stands in for the result's routine while the reply's header is decoded:
// the result is decoded after it, by the caller's own typed routine.
bool_t leaveResult(XDR *, ...) { return TRUE; }

}  // namespace

RpcClient::RpcClient(std::unique_ptr<Transport> stream, std::uint32_t program, std::uint32_t version)
    : stream_(std::move(stream)), program_(program), version_(version), lastXid_(firstXid()) {}

ViStatus RpcClient::connect(const std::string &host, std::uint16_t port, std::uint32_t program,
                            std::uint32_t version, const Deadline &deadline, std::unique_ptr<RpcClient> &client) {
    // An already passed deadline gives VI_ERROR_TMO before anything is opened.
    if (deadline.expired()) return VI_ERROR_TMO;
    ResourceAddress address;
    address.host = host;
    address.port = port;
    std::unique_ptr<Transport> stream;
    // The transport's own status is passed through unchanged, and `client` is assigned only on
    // success.
    if (const ViStatus status = openTcpTransport(address, deadline.remainingMs(), stream); status < 0) return status;
    // A call is one small record and the reply is awaited: nothing to gain
    // from holding it back.
    stream->apply(VI_ATTR_TCPIP_NODELAY, VI_TRUE);
    client = std::make_unique<RpcClient>(std::move(stream), program, version);
    return VI_SUCCESS;
}

// Returns its argument so callers can write return fail(...). Afterwards stream_ is null, which is
// why call() checks usable_ before anything touches it.
ViStatus RpcClient::fail(ViStatus status) {
    usable_ = false;
    stream_.reset();
    return status;
}

ViStatus RpcClient::call(std::uint32_t procedure, const XdrStep &encode, const XdrStep &decode,
                         const Deadline &deadline) {
    if (!usable_) return VI_ERROR_CONN_LOST;
    // Incremented before use, so the first call carries firstXid()+1 and successive calls get
    // distinct ids until the counter wraps.
    const std::uint32_t xid = ++lastXid_;
    if (const ViStatus status = sendCall(xid, procedure, encode, deadline); status < 0) return status;
    for (;;) {
        // A time-out here returns without fail(): assembly state is kept, and a reply that arrives
        // later carries this id, which the next call will not match, so it is skipped then.
        if (const ViStatus status = receiveRecord(deadline); status < 0) return status;
        std::uint32_t replyXid = 0;
        // The id is the first word of every RPC message; a record shorter than four bytes cannot
        // carry one and is skipped like a stale reply.
        if (record_.size() >= sizeof replyXid) std::memcpy(&replyXid, record_.data(), sizeof replyXid);
        // The reply to a call given up earlier: dropped.
        if (record_.size() < sizeof replyXid || ntohl(replyXid) != xid) continue;

        XDR xdrs;
        xdrmem_create(&xdrs, record_.data(), static_cast<u_int>(record_.size()), XDR_DECODE);
        rpc_msg reply{};
        // libtirpc's xdr_replymsg decodes an accepted reply's results through ar_results.proc;
        // leaveResult consumes nothing, so the stream stops at the start of the result for
        // `decode` below.
        reply.acpted_rply.ar_verf = _null_auth;
        reply.acpted_rply.ar_results.where = nullptr;
        reply.acpted_rply.ar_results.proc = leaveResult;
        const bool header = xdr_replymsg(&xdrs, &reply);
        // Example: a server lacking the procedure answers MSG_ACCEPTED with PROC_UNAVAIL, giving
        // VI_ERROR_NSUP_OPER; PROG_MISMATCH, GARBAGE_ARGS or a denied reply give VI_ERROR_IO.
        const ViStatus status = [&] {
            if (!header || reply.rm_direction != REPLY) return ViStatus{VI_ERROR_IO};
            if (reply.rm_reply.rp_stat != MSG_ACCEPTED) return ViStatus{VI_ERROR_IO};
            if (reply.acpted_rply.ar_stat == PROC_UNAVAIL) return ViStatus{VI_ERROR_NSUP_OPER};
            if (reply.acpted_rply.ar_stat != SUCCESS) return ViStatus{VI_ERROR_IO};
            return decode(&xdrs) ? ViStatus{VI_SUCCESS} : ViStatus{VI_ERROR_IO};
        }();
        // A verifier body is decoded only for accepted replies, so only then is it released,
        // whatever the status; the caller's result is left for the caller to free.
        if (reply.rm_reply.rp_stat == MSG_ACCEPTED) {
            XDR freeing{};
            freeing.x_op = XDR_FREE;
            xdr_opaque_auth(&freeing, &reply.acpted_rply.ar_verf);
        }
        xdr_destroy(&xdrs);
        return status;
    }
}

ViStatus RpcClient::sendCall(std::uint32_t xid, std::uint32_t procedure, const XdrStep &encode,
                             const Deadline &deadline) {
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = program_;
    call.rm_call.cb_vers = version_;
    call.rm_call.cb_proc = procedure;
    call.rm_call.cb_cred = _null_auth;
    call.rm_call.cb_verf = _null_auth;
    // Encoded after room for the record mark; a call that does not fit is
    // tried again in twice the room.
    if (outgoing_.size() < 1024) outgoing_.resize(1024);
    std::uint32_t length = 0;
    for (;;) {
        XDR xdrs;
        // Encoding starts four bytes in, leaving room for the record mark written once the length
        // is known.
        xdrmem_create(&xdrs, outgoing_.data() + 4, static_cast<u_int>(outgoing_.size() - 4), XDR_ENCODE);
        const bool encoded = xdr_callmsg(&xdrs, &call) && encode(&xdrs);
        length = xdr_getpos(&xdrs);
        xdr_destroy(&xdrs);
        if (encoded) break;
        if (outgoing_.size() >= kLongestCall) return VI_ERROR_INV_LENGTH;
        outgoing_.resize(outgoing_.size() * 2);
    }
    // The whole call is one fragment, so the last-fragment bit is always set; the length stays
    // below kLongestCall and never reaches that bit.
    const std::uint32_t mark = htonl(kLastFragment | length);
    std::memcpy(outgoing_.data(), &mark, sizeof mark);
    // How much reached the stream picks the status below: a time-out with nothing sent reports
    // VI_ERROR_TMO, anything else VI_ERROR_CONN_LOST; both close the client.
    std::size_t sent = 0;
    const ViStatus status =
        stream_->write(reinterpret_cast<const ViByte *>(outgoing_.data()), length + sizeof mark, sent, deadline);
    // Half a record on the wire leaves the stream out of step for good.
    return status < 0 ? fail(status == VI_ERROR_TMO && sent == 0 ? VI_ERROR_TMO : VI_ERROR_CONN_LOST) : VI_SUCCESS;
}

ViStatus RpcClient::receiveRecord(const Deadline &deadline) {
    // A record handed out before is done with.
    if (recordDone_) {
        // Clearing is put off until here so that record_ stays valid for the caller's decode after
        // the previous return.
        record_.clear();
        recordDone_ = false;
    }
    for (;;) {
        // The second condition lets a zero-length fragment finish even when its mark used up the
        // buffered bytes; if it is the last fragment the record is complete.
        while (begin_ < end_ || (headerBytes_ == header_.size() && fragmentLeft_ == 0)) {
            if (headerBytes_ < header_.size()) {
                header_[headerBytes_++] = received_[begin_++];
                if (headerBytes_ < header_.size()) continue;
                std::uint32_t mark = 0;
                std::memcpy(&mark, header_.data(), sizeof mark);
                mark = ntohl(mark);
                fragmentLeft_ = mark & ~kLastFragment;
                lastFragment_ = (mark & kLastFragment) != 0;
                // Checked before any byte is copied: a mark that would take the record past 1 MiB
                // drops the connection instead of skipping the bytes.
                if (record_.size() + fragmentLeft_ > kLongestRecord) return fail(VI_ERROR_CONN_LOST);
            }
            // Example: fragmentLeft_ 100 with 40 bytes buffered takes 40, leaves 60, and the loop
            // goes on to read more.
            const std::size_t take = std::min<std::size_t>(fragmentLeft_, end_ - begin_);
            record_.insert(record_.end(), received_.begin() + begin_, received_.begin() + begin_ + take);
            begin_ += take;
            fragmentLeft_ -= static_cast<std::uint32_t>(take);
            if (fragmentLeft_ > 0) continue;
            // The next buffered byte begins another fragment's mark.
            headerBytes_ = 0;
            if (lastFragment_) {
                recordDone_ = true;
                return VI_SUCCESS;
            }
        }
        if (deadline.expired()) return VI_ERROR_TMO;
        // The loop above exits only with every buffered byte consumed, so the buffer restarts at
        // its front.
        begin_ = end_ = 0;
        ReadChunk chunk;
        const ViStatus status = stream_->readSome(received_.data(), received_.size(), chunk, deadline);
        if (status == VI_ERROR_TMO) return status;
        if (status < 0) return fail(VI_ERROR_CONN_LOST);
        // Clamped so a count larger than the buffer cannot push end_ past it.
        end_ = std::min(chunk.count, received_.size());
    }
}

}  // namespace visa_impl
