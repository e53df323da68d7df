// An ONC RPC client of one program on one TCP connection: each call goes
// out as one record (record marking), built with libtirpc's call header and
// the caller's XDR routine, and its reply is the record whose transaction id
// is the call's. A reply to an earlier call that was given up is read and
// dropped, never taken for a later call's.
#ifndef QARNEL_VISA_RPC_CLIENT_H
#define QARNEL_VISA_RPC_CLIENT_H

#include <rpc/rpc.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deadline.h"
#include "transport.h"

namespace visa_impl {

class RpcClient {
public:
    // Writes the call's arguments, or reads the reply's result, on an XDR
    // stream; false when they do not fit or do not decode.
    using XdrStep = std::function<bool(XDR *)>;

    // A client of `program`/`version` at host:port, connected within the
    // deadline: VI_ERROR_RSRC_NFOUND when nothing accepts, VI_ERROR_TMO when
    // nothing answered in time.
    static ViStatus connect(const std::string &host, std::uint16_t port, std::uint32_t program,
                            std::uint32_t version, const Deadline &deadline, std::unique_ptr<RpcClient> &client);

    // Calls `procedure` and decodes its result before the deadline:
    // VI_SUCCESS; VI_ERROR_TMO when no reply came in time; VI_ERROR_CONN_LOST
    // when the connection is gone or out of step (the client is then
    // unusable); VI_ERROR_NSUP_OPER when the server has no such procedure;
    // VI_ERROR_IO for any other refusal and for a reply that does not decode. `decode` runs only on the reply to
    // this call; what it allocates is the caller's to free (xdr_free) even
    // when it fails.
    ViStatus call(std::uint32_t procedure, const XdrStep &encode, const XdrStep &decode, const Deadline &deadline);

    // False once the connection failed: every later call gives
    // VI_ERROR_CONN_LOST at once.
    bool usable() const { return usable_; }

    RpcClient(std::unique_ptr<Transport> stream, std::uint32_t program, std::uint32_t version);

private:
    ViStatus sendCall(std::uint32_t xid, std::uint32_t procedure, const XdrStep &encode, const Deadline &deadline);
    // The next whole record into record_, keeping a partial one for the next
    // call when the deadline passes first.
    ViStatus receiveRecord(const Deadline &deadline);
    ViStatus fail(ViStatus status);

    std::unique_ptr<Transport> stream_;
    const std::uint32_t program_;
    const std::uint32_t version_;
    std::uint32_t lastXid_;
    bool usable_ = true;

    std::vector<char> outgoing_;  // one call's record, its capacity kept
    std::array<ViByte, 4096> received_{};
    std::size_t begin_ = 0, end_ = 0;
    // The record being assembled: its fragments' bytes so far, the header of
    // the current fragment (complete once four bytes are in), and what of
    // the fragment is still to come.
    std::vector<char> record_;
    std::array<ViByte, 4> header_{};
    std::size_t headerBytes_ = 0;
    std::uint32_t fragmentLeft_ = 0;
    bool lastFragment_ = false;
    bool recordDone_ = false;  // record_ holds a whole record, handed out
};

}  // namespace visa_impl

#endif
