// The one boundary every backend (TCP socket, serial port, GPIB, scripted
// instrument) implements. Sessions own the buffering, termination and lock
// logic; a transport only moves bytes within a deadline.
#ifndef QARNEL_VISA_TRANSPORT_H
#define QARNEL_VISA_TRANSPORT_H

#include <cstddef>
#include <optional>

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
    virtual ViStatus write(const ViByte *bytes, std::size_t count, std::size_t &sent, const Deadline &deadline) = 0;

    // One system call's worth: waits until some bytes are available (or the
    // deadline passes: VI_ERROR_TMO) and stores at most `capacity` of them.
    virtual ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &deadline) = 0;

    // Takes a new value of an attribute the backend itself realises (baud
    // rate, TCP_NODELAY...). Called only for attributes listed as applied by
    // the transport; VI_ERROR_NSUP_ATTR_STATE when the value cannot be used.
    virtual ViStatus apply(ViAttr, ViAttrState) { return VI_SUCCESS; }

    // On a bus with its own means: the status byte by a serial poll, and a
    // bus trigger. Nothing when the interface has none; the session then
    // sends "*STB?" or "*TRG" as a message instead.
    virtual std::optional<ViStatus> serialPoll(ViUInt16 &, const Deadline &) { return std::nullopt; }
    virtual std::optional<ViStatus> trigger(const Deadline &) { return std::nullopt; }

    // Where a read ends besides END: at this termination character, or
    // nowhere else. Told before each read, for an interface whose reads the
    // instrument ends (VXI-11); a byte stream leaves that to the session.
    virtual void endReadsAt(std::optional<ViByte> /*termchar*/) {}

    // An instrument that keeps an exclusive lock for the links to it, across
    // programs and machines (VXI-11's device_lock). Nothing when the
    // interface has none: the session's lock is then this library's alone.
    virtual std::optional<ViStatus> lockDevice(ViUInt32 /*timeoutMs*/) { return std::nullopt; }
    virtual std::optional<ViStatus> unlockDevice(const Deadline &) { return std::nullopt; }
    // Whether another client holds that lock; nothing when it is not known.
    virtual std::optional<bool> lockedByAnother(const Deadline &) { return std::nullopt; }

    // Bytes that have arrived and not been read yet (VI_ATTR_ASRL_AVAIL_NUM).
    virtual std::size_t waitingBytes() const { return 0; }
    // viFlush of the interface's own buffers: drop what was received and not
    // read; send what waits to be sent (within the deadline), or drop it.
    virtual ViStatus dropReceived() { return VI_SUCCESS; }
    virtual ViStatus finishSending(const Deadline &) { return VI_SUCCESS; }
    virtual ViStatus dropUnsent() { return VI_SUCCESS; }

    // Whether more bytes follow what was just read: some are waiting, or
    // arrive before the pause that ends anything sent in one go. Asked of
    // byte streams only.
    virtual bool moreFollows() { return false; }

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
