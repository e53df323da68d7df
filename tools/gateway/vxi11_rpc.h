// Answering ONC RPC calls (version 2) to a table of programs, with libtirpc's
// call and reply routines and the XDR routines rpcgen made of the protocol's
// definition. A call comes in as one whole record and its reply goes out as
// one; this part does no I/O, so the same tables serve TCP and UDP.
#ifndef KORVATEP_GATEWAY_VXI11_RPC_H
#define KORVATEP_GATEWAY_VXI11_RPC_H

#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include <rpc/rpc.h>

namespace gateway {

// One procedure: how its arguments and result are coded, and what runs it.
// `run` gets the context answerCall was given and the decoded arguments,
// and fills the zeroed result. Data the result points to must outlive the
// call to answerCall (it is encoded there).
struct RpcProcedure {
    rpcproc_t number;
    xdrproc_t arguments;
    std::size_t argumentsSize;
    xdrproc_t result;
    std::size_t resultSize;
    void (*run)(void *context, const void *arguments, void *result);
};

struct RpcProgram {
    rpcprog_t number;
    rpcvers_t version;
    std::span<const RpcProcedure> procedures;
};

// The reply record to one call record; empty when no reply is due (not a
// call of RPC version 2, or not even an RPC message). Unknown programs, versions and
// procedures and undecodable arguments get the RPC layer's own replies;
// procedure 0 of every program answers nothing, as RPC's ping.
std::vector<char> answerCall(std::span<const RpcProgram> programs, void *context, std::string_view call);

// A row of a procedure table that runs `Method` of the context's class,
// `void Class::method(const Arguments &, Result &)`.
template <class Class, class Arguments, class Result>
std::tuple<Class, Arguments, Result> methodTypes(void (Class::*)(const Arguments &, Result &));

template <auto Method>
constexpr RpcProcedure rpcMethod(rpcproc_t number, xdrproc_t arguments, xdrproc_t result) {
    using Types = decltype(methodTypes(Method));
    using Class = std::tuple_element_t<0, Types>;
    using Arguments = std::tuple_element_t<1, Types>;
    using Reply = std::tuple_element_t<2, Types>;
    return {number, arguments, sizeof(Arguments), result, sizeof(Reply),
            [](void *context, const void *args, void *res) {
                (static_cast<Class *>(context)->*Method)(*static_cast<const Arguments *>(args),
                                                         *static_cast<Reply *>(res));
            }};
}

}  // namespace gateway

#endif
