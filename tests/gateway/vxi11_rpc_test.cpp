// Calls encoded by libtirpc's own routines, answered by a procedure table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "vxi11.h"
#include "vxi11_rpc.h"

namespace {

// These are the program, version and procedure numbers of this test's table. Calls for any other
// numbers get a refusal.
constexpr rpcprog_t kProgram = 0x20000099;
constexpr rpcvers_t kVersion = 3;
constexpr rpcproc_t kEcho = 7;

// Answers a link id with an error code one higher.
struct Echo {
    // With the link 41 that encode sends, the reply carries error 42.
    void echo(const Device_Link &link, Device_Error &result) { result.error = link + 1; }
};

// rpcMethod binds procedure kEcho to Echo::echo, together with the XDR routines that decode its
// argument and encode its result. Those routines are cast to libtirpc's generic xdrproc_t.
const std::array kProcedures{gateway::rpcMethod<&Echo::echo>(kEcho, reinterpret_cast<xdrproc_t>(xdr_Device_Link),
                                                             reinterpret_cast<xdrproc_t>(xdr_Device_Error))};
// The single program and version whose procedure table answerCall consults.
const std::array kPrograms{gateway::RpcProgram{kProgram, kVersion, kProcedures}};

// The defaults make a well-formed echo call, and each refusal case changes one field.
struct Call {
    rpcprog_t program = kProgram;
    rpcvers_t version = kVersion;
    rpcproc_t procedure = kEcho;
    bool withArguments = true;
};

// Encodes an RPC version 2 call header with null credentials and transaction id 0x1234, then the
// link argument unless withArguments is false. The result is exactly the xdr_getpos bytes written.
std::string encode(const Call &call) {
    rpc_msg message{};
    message.rm_xid = 0x1234;
    message.rm_direction = CALL;
    message.rm_call.cb_rpcvers = 2;
    message.rm_call.cb_prog = call.program;
    message.rm_call.cb_vers = call.version;
    message.rm_call.cb_proc = call.procedure;
    message.rm_call.cb_cred = _null_auth;
    message.rm_call.cb_verf = _null_auth;
    std::array<char, 512> buffer{};
    XDR out;
    xdrmem_create(&out, buffer.data(), buffer.size(), XDR_ENCODE);
    Device_Link link = 41;
    EXPECT_TRUE(xdr_callmsg(&out, &message));
    if (call.withArguments) {
        EXPECT_TRUE(xdr_Device_Link(&out, &link));
    }
    return std::string(buffer.data(), xdr_getpos(&out));
}

struct Answer {
    bool replied = false;
    u_int32_t xid = 0;
    reply_stat status = MSG_ACCEPTED;
    accept_stat accepted = SUCCESS;
    reject_stat rejected = RPC_MISMATCH;
    Device_Error result{};
};

// A fresh Echo handles each call, and an empty record from answerCall means no reply. Otherwise
// xdr_replymsg decodes the header and, for an accepted reply, runs the given result routine into
// got.result. That is why a ping passes xdr_void instead.
Answer answer(const std::string &call, xdrproc_t result = reinterpret_cast<xdrproc_t>(xdr_Device_Error)) {
    Echo echo;
    const std::vector<char> record = gateway::answerCall(kPrograms, &echo, call);
    Answer got;
    if (record.empty()) return got;
    got.replied = true;
    rpc_msg reply{};
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&got.result);
    reply.acpted_rply.ar_results.proc = result;
    XDR in;
    xdrmem_create(&in, const_cast<char *>(record.data()), static_cast<u_int>(record.size()), XDR_DECODE);
    EXPECT_TRUE(xdr_replymsg(&in, &reply));
    got.xid = reply.rm_xid;
    got.status = reply.rm_reply.rp_stat;
    if (got.status == MSG_ACCEPTED) {
        got.accepted = reply.acpted_rply.ar_stat;
    } else {
        got.rejected = reply.rjcted_rply.rj_stat;
    }
    return got;
}

TEST(AnswerCall, RunsTheProcedureAndEchoesTheTransactionId) {
    const Answer got = answer(encode(Call{}));
    ASSERT_TRUE(got.replied);
    EXPECT_EQ(got.xid, 0x1234u);
    EXPECT_EQ(got.status, MSG_ACCEPTED);
    EXPECT_EQ(got.accepted, SUCCESS);
    EXPECT_EQ(got.result.error, 42);
}

struct RefusedCase {
    const char *name;
    Call call;
    accept_stat accepted;
};

class AnswerCallRefusal : public testing::TestWithParam<RefusedCase> {};

// Refusals are still accepted replies at the RPC level; they differ only in their accept status.
TEST_P(AnswerCallRefusal, GetsTheRpcLayersReply) {
    const Answer got = answer(encode(GetParam().call));
    ASSERT_TRUE(got.replied);
    EXPECT_EQ(got.status, MSG_ACCEPTED);
    EXPECT_EQ(got.accepted, GetParam().accepted);
}

// An unknown program gives PROG_UNAVAIL, and a known program at another version gives
// PROG_MISMATCH. An unknown procedure gives PROC_UNAVAIL. A call without its link argument gives
// GARBAGE_ARGS, because decoding the argument fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerCallRefusal,
    testing::Values(RefusedCase{"UnknownProgram", Call{.program = kProgram + 1}, PROG_UNAVAIL},
                    RefusedCase{"OtherVersion", Call{.version = kVersion + 1}, PROG_MISMATCH},
                    RefusedCase{"UnknownProcedure", Call{.procedure = kEcho + 1}, PROC_UNAVAIL},
                    RefusedCase{"MissingArguments", Call{.withArguments = false}, GARBAGE_ARGS}),
    [](const testing::TestParamInfo<RefusedCase> &parameter) { return std::string(parameter.param.name); });

// Procedure 0 has no entry in kProcedures, yet it is answered with SUCCESS and no result, so
// xdr_void serves as the result routine.
TEST(AnswerCall, PingsWithProcedureZero) {
    const Answer got = answer(encode(Call{.procedure = 0, .withArguments = false}),
                              reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)));
    ASSERT_TRUE(got.replied);
    EXPECT_EQ(got.accepted, SUCCESS);
}

// XDR writes each header field as four big-endian bytes: the xid fills bytes 0 to 3, the direction
// 4 to 7 and the RPC version 8 to 11, so bytes 7 and 11 are the low bytes of those fields. A
// reply, an RPC version other than 2, and two bytes too short for a header all get no record.
TEST(AnswerCall, LeavesWhatIsNoCallUnanswered) {
    std::string notACall = encode(Call{});
    notACall[7] = 1;  // the message's direction: a reply
    EXPECT_FALSE(answer(notACall).replied);
    std::string otherRpc = encode(Call{});
    otherRpc[11] = 3;  // RPC version 3
    EXPECT_FALSE(answer(otherRpc).replied);
    EXPECT_FALSE(answer("\x01\x02").replied);
}

}  // namespace
