// viRead over a loopback TCP connection: replies per second, bytes per
// second, and how many recv() system calls the library makes per reply
// (counted by interposing recv in this program).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <string>

#include "loopback_peer.h"
#include "visa.h"

namespace {

// recv calls of the benchmark's own thread: the session's, not the peer's.
std::atomic<long> recvCalls{0};
thread_local bool countRecv = false;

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
        countRecv = true;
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

void reportRecvPerReply(benchmark::State &state, long recvBefore, long replies) {
    state.counters["recv_per_reply"] =
        benchmark::Counter(static_cast<double>(recvCalls - recvBefore) / static_cast<double>(replies));
}

void QueryRoundTrip(benchmark::State &state) {
    LanSession session;
    const long before = recvCalls;
    long replies = 0;
    for (auto _ : state) {
        session.send("Q\n");
        if (session.readReply() != kReply.size()) state.SkipWithError("short reply");
        ++replies;
    }
    reportRecvPerReply(state, before, replies);
    state.SetItemsProcessed(replies);
}
BENCHMARK(QueryRoundTrip);

void RepliesArrivingTogether(benchmark::State &state) {
    LanSession session;
    const long before = recvCalls;
    long replies = 0;
    for (auto _ : state) {
        session.send("BURST\n");
        for (int i = 0; i < kRepliesPerBurst; ++i)
            if (session.readReply() != kReply.size()) state.SkipWithError("short reply");
        replies += kRepliesPerBurst;
    }
    reportRecvPerReply(state, before, replies);
    state.SetItemsProcessed(replies);
    state.SetBytesProcessed(replies * static_cast<long>(kReply.size()));
}
BENCHMARK(RepliesArrivingTogether);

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
BENCHMARK(LongReplyIn128ByteReads);

}  // namespace

// Every recv of this process, the VISA library's included, comes here first.
extern "C" ssize_t recv(int fd, void *buffer, size_t length, int flags) {
    using Recv = ssize_t (*)(int, void *, size_t, int);
    static const auto real = reinterpret_cast<Recv>(dlsym(RTLD_NEXT, "recv"));
    if (countRecv) ++recvCalls;
    return real(fd, buffer, length, flags);
}

BENCHMARK_MAIN();
