// The one boundary every backend (TCP socket, serial port, GPIB, scripted
// instrument) implements. Sessions own the buffering, termination and lock
// logic; a transport only moves bytes within a deadline.
#ifndef QARNEL_VISA_TRANSPORT_H
#define QARNEL_VISA_TRANSPORT_H

#include <cstddef>

#include "deadline.h"
#include "visa.h"

namespace visa_impl {

struct ReadChunk {
    std::size_t count = 0;
    // The backend marked the last byte of this chunk as the end of a message
    // (GPIB END); byte streams never do.
    bool endOfMessage = false;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Sends all `count` bytes, or fails. `sent` says how many went out.
    virtual ViStatus write(const ViByte *bytes, std::size_t count, std::size_t &sent,
                           const Deadline &deadline) = 0;

    // One system call's worth: waits until some bytes are available (or the
    // deadline passes: VI_ERROR_TMO) and stores at most `capacity` of them.
    virtual ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk,
                              const Deadline &deadline) = 0;

    // Takes a new value of an attribute the backend itself realises (baud
    // rate, TCP_NODELAY...). Called only for attributes listed as applied by
    // the transport; VI_ERROR_NSUP_ATTR_STATE when the value cannot be used.
    virtual ViStatus apply(ViAttr, ViAttrState) { return VI_SUCCESS; }

    // Brings the link back to a known state, so that nothing the instrument
    // sent before arrives afterwards: a LAN socket connects anew (the
    // instrument starts with fresh buffers), a serial line is flushed and
    // drained until it is quiet, a GPIB device gets a device clear. A reply
    // that is late may still come until `lateRepliesUntil`; a byte stream
    // stays quiet past it before it counts as drained. Used after a failed
    // transfer and by viClear.
    virtual ViStatus reestablish(const Deadline &deadline, Deadline::Clock::time_point lateRepliesUntil) = 0;
};

}  // namespace visa_impl

#endif
