// A message decoded by its generated XDR routine (xdr_Device_ReadResp...),
// with what the routine allocated for it (opaque data, strings) freed by the
// same routine when it goes, however the decoding went.
#pragma once

#include <rpc/rpc.h>

namespace vxi11 {

template <typename T>
struct XdrValue {
    using Routine = bool_t (*)(XDR *, T *);

    explicit XdrValue(Routine routine) : xdr(routine) {}
    ~XdrValue() {
        XDR freeing{};
        freeing.x_op = XDR_FREE;
        xdr(&freeing, &value);
    }
    XdrValue(const XdrValue &) = delete;
    XdrValue &operator=(const XdrValue &) = delete;

    // Decodes (or encodes) `value` on `xdrs`.
    bool code(XDR *xdrs) { return xdr(xdrs, &value) != 0; }

    const Routine xdr;
    T value{};
};

}  // namespace vxi11
