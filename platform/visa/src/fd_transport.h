// A backend on a file descriptor (socket or terminal): waiting with poll()
// against the deadline, and one read per readSome. A backend whose read can
// wait by itself overrides readSome.
#ifndef QARNEL_VISA_FD_TRANSPORT_H
#define QARNEL_VISA_FD_TRANSPORT_H

#include <sys/types.h>

#include "transport.h"

namespace visa_impl {

class FdTransport : public Transport {
public:
    explicit FdTransport(int fd) : fd_(fd) {}
    ~FdTransport() override;
    FdTransport(const FdTransport &) = delete;
    FdTransport &operator=(const FdTransport &) = delete;

    ViStatus write(const ViByte *bytes, std::size_t count, std::size_t &sent, const Deadline &deadline) override;
    ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &deadline) override;
    std::size_t waitingBytes() const override;
    bool moreFollows() override;

protected:
    int fd() const { return fd_; }
    // Closes the descriptor in use and continues on `fd`.
    void replaceFd(int fd);
    // Reads and drops what arrives until nothing came for a moment and
    // `lateRepliesUntil` has passed; VI_ERROR_TMO when the line does not
    // fall quiet before the deadline.
    ViStatus drainUntilQuiet(const Deadline &deadline, Deadline::Clock::time_point lateRepliesUntil);
    virtual ssize_t receive(ViByte *into, std::size_t capacity) = 0;
    virtual ssize_t send(const ViByte *bytes, std::size_t count) = 0;
    // The status for errno `error` of a failed transfer; 0 means the peer
    // ended the stream.
    virtual ViStatus failure(int error) const = 0;

private:
    // VI_SUCCESS once the descriptor is ready for `events` (or reports a
    // hang-up, which the transfer then turns into a status), else VI_ERROR_TMO.
    ViStatus waitFor(short events, const Deadline &deadline) const;

    int fd_;
};

}  // namespace visa_impl

#endif
