// viRead over a loopback TCP connection to a peer thread of this process:
// replies per second in real (wall-clock) time, bytes per second, and the
// system calls the library makes per reply, counted by interposing in this
// program every libc call that enters the kernel on the I/O path. The
// instrument here is a thread, not the simulator: bench/query_roundtrip
// measures against the simulator process, with the driver and a raw client.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "loopback_peer.h"
#include "visa.h"

namespace {

// System calls of the benchmark's own thread: the session's, not the peer's.
std::atomic<long> systemCalls{0};
thread_local bool countCalls = false;

constexpr int kRepliesPerBurst = 100;
const std::string kReply = "12.345678\n";
const std::string kLongReply = std::string(64 * 1024, 'x') + "\n";

// The instrument: "Q" gets one reply, "BURST" a hundred in one send, "LONG"
// one 64 KiB reply.
void answer(PeerConnection &connection) {
    std::string burst;
    for (int i = 0; i < kRepliesPerBurst; ++i) burst += kReply;
    for (;;) {
        const std::string command = connection.readUntil('\n');
        if (command == "Q\n")
            connection.send(kReply);
        else if (command == "BURST\n")
            connection.send(burst);
        else if (command == "LONG\n")
            connection.send(kLongReply);
        else
            return;
    }
}

class LanSession {
public:
    LanSession() : peer_(answer) {
        countCalls = true;
        viOpenDefaultRM(&rm_);
        viOpen(rm_, peer_.resource().c_str(), VI_NULL, 0, &vi_);
        viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE);
        viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 5000);
    }
    ~LanSession() { viClose(rm_); }

    bool send(const std::string &text) const {
        ViUInt32 count = 0;
        return viWrite(vi_, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count) >= 0;
    }
    // Reads one reply in 128-byte pieces, as the driver does; its length.
    std::size_t readReply() const {
        ViByte buffer[128];
        std::size_t total = 0;
        for (;;) {
            ViUInt32 count = 0;
            const ViStatus status = viRead(vi_, buffer, sizeof buffer, &count);
            total += count;
            if (status != VI_SUCCESS_MAX_CNT) return status < 0 ? 0 : total;
        }
    }

private:
    LoopbackPeer peer_;
    ViSession rm_ = VI_NULL;
    ViSession vi_ = VI_NULL;
};

void reportCallsPerReply(benchmark::State &state, long callsBefore, long replies) {
    state.counters["syscalls_per_reply"] =
        benchmark::Counter(static_cast<double>(systemCalls - callsBefore) / static_cast<double>(replies));
}

void QueryRoundTrip(benchmark::State &state) {
    LanSession session;
    const long before = systemCalls;
    long replies = 0;
    for (auto _ : state) {
        session.send("Q\n");
        if (session.readReply() != kReply.size()) state.SkipWithError("short reply");
        ++replies;
    }
    reportCallsPerReply(state, before, replies);
    state.SetItemsProcessed(replies);
}
BENCHMARK(QueryRoundTrip)->UseRealTime();

void RepliesArrivingTogether(benchmark::State &state) {
    LanSession session;
    const long before = systemCalls;
    long replies = 0;
    for (auto _ : state) {
        session.send("BURST\n");
        for (int i = 0; i < kRepliesPerBurst; ++i)
            if (session.readReply() != kReply.size()) state.SkipWithError("short reply");
        replies += kRepliesPerBurst;
    }
    reportCallsPerReply(state, before, replies);
    state.SetItemsProcessed(replies);
    state.SetBytesProcessed(replies * static_cast<long>(kReply.size()));
}
BENCHMARK(RepliesArrivingTogether)->UseRealTime();

void LongReplyIn128ByteReads(benchmark::State &state) {
    LanSession session;
    long replies = 0;
    for (auto _ : state) {
        session.send("LONG\n");
        if (session.readReply() != kLongReply.size()) state.SkipWithError("short reply");
        ++replies;
    }
    state.SetBytesProcessed(replies * static_cast<long>(kLongReply.size()));
}
BENCHMARK(LongReplyIn128ByteReads)->UseRealTime();

}  // namespace

// Every call below, the VISA library's included, comes here first and is
// counted when the benchmark thread makes it.
#define COUNTED_CALL(Result, name, parameters, arguments)                         \
    extern "C" Result name parameters {                                           \
        using Real = Result(*) parameters;                                        \
        static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, #name)); \
        if (countCalls) ++systemCalls;                                            \
        return real arguments;                                                    \
    }

COUNTED_CALL(ssize_t, recv, (int fd, void *buffer, size_t length, int flags), (fd, buffer, length, flags))
COUNTED_CALL(ssize_t, recvfrom, (int fd, void *buffer, size_t length, int flags, sockaddr *from, socklen_t *size),
             (fd, buffer, length, flags, from, size))
COUNTED_CALL(ssize_t, recvmsg, (int fd, msghdr *message, int flags), (fd, message, flags))
COUNTED_CALL(ssize_t, read, (int fd, void *buffer, size_t length), (fd, buffer, length))
COUNTED_CALL(ssize_t, send, (int fd, const void *buffer, size_t length, int flags), (fd, buffer, length, flags))
COUNTED_CALL(ssize_t, sendto,
             (int fd, const void *buffer, size_t length, int flags, const sockaddr *to, socklen_t size),
             (fd, buffer, length, flags, to, size))
COUNTED_CALL(ssize_t, sendmsg, (int fd, const msghdr *message, int flags), (fd, message, flags))
COUNTED_CALL(ssize_t, write, (int fd, const void *buffer, size_t length), (fd, buffer, length))
COUNTED_CALL(int, poll, (pollfd * entries, nfds_t count, int timeout), (entries, count, timeout))
COUNTED_CALL(int, ppoll, (pollfd * entries, nfds_t count, const timespec *timeout, const sigset_t *mask),
             (entries, count, timeout, mask))
COUNTED_CALL(int, select, (int count, fd_set *readable, fd_set *writable, fd_set *failed, timeval *timeout),
             (count, readable, writable, failed, timeout))
COUNTED_CALL(int, setsockopt, (int fd, int level, int name, const void *value, socklen_t size),
             (fd, level, name, value, size))
COUNTED_CALL(int, getsockopt, (int fd, int level, int name, void *value, socklen_t *size),
             (fd, level, name, value, size))

BENCHMARK_MAIN();
