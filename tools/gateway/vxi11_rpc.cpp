#include "vxi11_rpc.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace gateway {

namespace {

bool_t encodeNothing(XDR *, void *) { return TRUE; }

// Storage for decoded arguments or a result, zeroed (the XDR routines
// allocate what a null pointer in it points to) and aligned for any of the
// generated structures: their members are at most 8 bytes wide.
class Scratch {
public:
    explicit Scratch(std::size_t size) : words_((size + sizeof(Word) - 1) / sizeof(Word) + 1, 0) {}
    void *data() { return words_.data(); }

private:
    using Word = std::uint64_t;
    std::vector<Word> words_;
};

std::vector<char> encodeReply(rpc_msg &reply) {
    const u_long size = xdr_sizeof(reinterpret_cast<xdrproc_t>(xdr_replymsg), &reply);
    std::vector<char> record(size);
    XDR out;
    xdrmem_create(&out, record.data(), static_cast<u_int>(record.size()), XDR_ENCODE);
    if (!xdr_replymsg(&out, &reply)) record.clear();
    return record;
}

rpc_msg acceptedReply(const rpc_msg &call, accept_stat status) {
    rpc_msg reply{};
    reply.rm_xid = call.rm_xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = status;
    return reply;
}

}  // namespace

std::vector<char> answerCall(std::span<const RpcProgram> programs, void *context, std::string_view call) {
    // Credentials land in buffers of our own, so decoding allocates nothing.
    std::array<char, MAX_AUTH_BYTES> credentials{};
    std::array<char, MAX_AUTH_BYTES> verifier{};
    rpc_msg message{};
    message.rm_call.cb_cred.oa_base = credentials.data();
    message.rm_call.cb_verf.oa_base = verifier.data();
    // Memory streams own nothing: there is nothing to destroy.
    XDR in;
    xdrmem_create(&in, const_cast<char *>(call.data()), static_cast<u_int>(call.size()), XDR_DECODE);
    // libtirpc takes only calls of RPC version 2: others stay unanswered.
    if (!xdr_callmsg(&in, &message) || message.rm_direction != CALL) return {};

    const auto program = std::find_if(programs.begin(), programs.end(), [&](const RpcProgram &p) {
        return p.number == message.rm_call.cb_prog;
    });
    if (program == programs.end()) {
        rpc_msg reply = acceptedReply(message, PROG_UNAVAIL);
        return encodeReply(reply);
    }
    if (program->version != message.rm_call.cb_vers) {
        rpc_msg reply = acceptedReply(message, PROG_MISMATCH);
        reply.acpted_rply.ar_vers.low = program->version;
        reply.acpted_rply.ar_vers.high = program->version;
        return encodeReply(reply);
    }
    if (message.rm_call.cb_proc == NULLPROC) {
        rpc_msg reply = acceptedReply(message, SUCCESS);
        reply.acpted_rply.ar_results.where = nullptr;
        reply.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(encodeNothing);
        return encodeReply(reply);
    }
    const auto procedure = std::find_if(program->procedures.begin(), program->procedures.end(),
                                        [&](const RpcProcedure &p) { return p.number == message.rm_call.cb_proc; });
    if (procedure == program->procedures.end()) {
        rpc_msg reply = acceptedReply(message, PROC_UNAVAIL);
        return encodeReply(reply);
    }

    Scratch arguments(procedure->argumentsSize);
    const bool decoded = procedure->arguments(&in, arguments.data());
    std::vector<char> record;
    if (!decoded) {
        rpc_msg reply = acceptedReply(message, GARBAGE_ARGS);
        record = encodeReply(reply);
    } else {
        Scratch result(procedure->resultSize);
        procedure->run(context, arguments.data(), result.data());
        rpc_msg reply = acceptedReply(message, SUCCESS);
        reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(result.data());
        reply.acpted_rply.ar_results.proc = procedure->result;
        record = encodeReply(reply);
    }
    // Whatever decoding allocated (a write's data), also after a failure.
    xdr_free(procedure->arguments, reinterpret_cast<char *>(arguments.data()));
    return record;
}

}  // namespace gateway
