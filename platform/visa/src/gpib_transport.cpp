/*
 * Drives GPIB instruments through linux-gpib. Its entry points are looked up at run time once per
 * process, and every transport shares them. openGpibTransport turns a resource address into a
 * device descriptor and wraps it in GpibTransport. Before each library call, GpibTransport sets
 * the bus time-out from that call's deadline, and it maps the library's per-thread or global error
 * code to a VISA status. findGpibDevices uses the same entry points to ask each configured board
 * which primary addresses have a listener.
 */
#include "gpib_transport.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace visa_impl {
namespace {

// linux-gpib's ibsta bits and iberr codes (published values).
constexpr int kStatusError = 0x8000;
constexpr int kStatusEnd = 0x2000;
constexpr int kErrorNoListener = 2;
constexpr int kErrorAborted = 6;  // the I/O time-out expired
constexpr int kErrorNoBoard = 7;
constexpr int kMostBoards = 16;  // linux-gpib's limit

// ibtmo codes: index i stands for the time-out in this table (code 0 waits
// forever).
constexpr ViUInt32 kTimeoutCodesMs[] = {0,   0,   0,    0,    0,     1,     3,      10,     30,
                                        100, 300, 1000, 3000, 10000, 30000, 100000, 300000, 1000000};

// Picks the shortest table time-out that still covers what is left of the deadline, searching
// codes 5 to 17. For example, 250 ms left gives code 10 (300 ms), and anything above the last
// entry is capped at code 17.
int timeoutCode(const Deadline &deadline) {
    if (deadline.infinite()) return 0;
    const ViUInt32 ms = deadline.remainingMs();
    for (int code = 5; code < 18; ++code)
        if (kTimeoutCodesMs[code] >= ms) return code;
    return 17;
}

struct GpibLibrary {
    int (*ibdev)(int board, int pad, int sad, int timeout, int sendEoi, int eos) = nullptr;
    int (*ibwrt)(int ud, const void *buffer, long count) = nullptr;
    int (*ibrd)(int ud, void *buffer, long count) = nullptr;
    int (*ibonl)(int ud, int online) = nullptr;
    int (*ibtmo)(int ud, int code) = nullptr;
    int (*ibclr)(int ud) = nullptr;
    // Optional: without them there is no serial poll, bus trigger or listing.
    int (*ibrsp)(int ud, char *statusByte) = nullptr;
    int (*ibtrg)(int ud) = nullptr;
    int (*ibln)(int ud, int pad, int sad, short *found) = nullptr;
    // Per-thread results where the library offers them, else its globals.
    int (*threadIberr)() = nullptr;
    long (*threadIbcntl)() = nullptr;
    int *iberr = nullptr;
    long *ibcntl = nullptr;

    // Prefers the per-thread functions, so sessions on different threads read their own results.
    // The -1 and 0 fallbacks cannot occur for a table loadGpibLibrary returns, because it requires
    // one source of each.
    int lastError() const { return threadIberr ? threadIberr() : iberr ? *iberr : -1; }
    long lastCount() const { return threadIbcntl ? threadIbcntl() : ibcntl ? *ibcntl : 0; }
};

template <typename Function>
bool resolve(void *library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Opens the library once under call_once. If dlopen or any required symbol fails, available stays
// false and every later call returns null without trying again. The handle is never closed, so the
// resolved pointers stay valid for every transport. The optional symbols are resolved first
// because the required ones are chained with &&, which stops at the first one missing.
const GpibLibrary *loadGpibLibrary() {
    static GpibLibrary gpib;
    static bool available = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void *library = ::dlopen(kGpibLibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        resolve(library, "ThreadIberr", gpib.threadIberr);
        resolve(library, "ThreadIbcntl", gpib.threadIbcntl);
        resolve(library, "iberr", gpib.iberr);
        resolve(library, "ibcntl", gpib.ibcntl);
        resolve(library, "ibrsp", gpib.ibrsp);
        resolve(library, "ibtrg", gpib.ibtrg);
        resolve(library, "ibln", gpib.ibln);
        available = resolve(library, "ibdev", gpib.ibdev) && resolve(library, "ibwrt", gpib.ibwrt) &&
                    resolve(library, "ibclr", gpib.ibclr) && resolve(library, "ibrd", gpib.ibrd) &&
                    resolve(library, "ibonl", gpib.ibonl) && resolve(library, "ibtmo", gpib.ibtmo) &&
                    (gpib.threadIberr || gpib.iberr) && (gpib.threadIbcntl || gpib.ibcntl);
    });
    return available ? &gpib : nullptr;
}

class GpibTransport final : public Transport {
public:
    GpibTransport(const GpibLibrary &gpib, int device) : gpib_(gpib), device_(device) {}
    ~GpibTransport() override { gpib_.ibonl(device_, 0); }
    GpibTransport(const GpibTransport &) = delete;
    GpibTransport &operator=(const GpibTransport &) = delete;

    ViStatus write(const ViByte *bytes, std::size_t count, std::size_t &sent, const Deadline &deadline) override {
        gpib_.ibtmo(device_, timeoutCode(deadline));
        const int status = gpib_.ibwrt(device_, bytes, static_cast<long>(count));
        // The count is taken even on failure, so a write that stopped partway reports the bytes
        // that did go out.
        sent = static_cast<std::size_t>(gpib_.lastCount());
        return (status & kStatusError) ? failure() : VI_SUCCESS;
    }

    ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &deadline) override {
        chunk = {};
        gpib_.ibtmo(device_, timeoutCode(deadline));
        const int status = gpib_.ibrd(device_, into, static_cast<long>(capacity));
        chunk.count = static_cast<std::size_t>(gpib_.lastCount());
        // Bytes that came before a time-out are delivered; the next call
        // then reports the time-out.
        if ((status & kStatusError) && chunk.count == 0) return failure();
        // END on the bus marks the last byte of a message, so the session can end a read without a
        // termination character.
        chunk.endOfMessage = (status & kStatusEnd) != 0;
        return VI_SUCCESS;
    }

    std::optional<ViStatus> serialPoll(ViUInt16 &statusByte, const Deadline &deadline) override {
        // The optional always holds a status here, so a GPIB session never falls back to a "*STB?"
        // query.
        if (!gpib_.ibrsp) return VI_ERROR_NSUP_OPER;
        gpib_.ibtmo(device_, timeoutCode(deadline));
        char polled = 0;
        if (gpib_.ibrsp(device_, &polled) & kStatusError) return failure();
        statusByte = static_cast<unsigned char>(polled);
        return VI_SUCCESS;
    }

    // Group Execute Trigger addressed to this device.
    std::optional<ViStatus> trigger(const Deadline &deadline) override {
        if (!gpib_.ibtrg) return VI_ERROR_NSUP_OPER;
        gpib_.ibtmo(device_, timeoutCode(deadline));
        return (gpib_.ibtrg(device_) & kStatusError) ? failure() : VI_SUCCESS;
    }

    // Device clear: the instrument empties its input and output queues, so
    // a reply it still held for an earlier query is gone.
    ViStatus reestablish(const Deadline &deadline, Deadline::Clock::time_point) override {
        // The late-reply time point is ignored; only the deadline bounds the clear.
        gpib_.ibtmo(device_, timeoutCode(deadline));
        return (gpib_.ibclr(device_) & kStatusError) ? failure() : VI_SUCCESS;
    }

private:
    // An expired time-out, no listener at the address and no board each get their own status; any
    // other library error becomes VI_ERROR_IO.
    ViStatus failure() const {
        switch (gpib_.lastError()) {
        case kErrorAborted:
            return VI_ERROR_TMO;
        case kErrorNoListener:
            return VI_ERROR_NLISTENERS;
        case kErrorNoBoard:
            return VI_ERROR_RSRC_NFOUND;
        default:
            return VI_ERROR_IO;
        }
    }

    const GpibLibrary &gpib_;
    const int device_;
};

}  // namespace

// The open time-out is not used. The descriptor starts with a fixed time-out that each transfer
// replaces with its own deadline.
ViStatus openGpibTransport(const ResourceAddress &address, ViUInt32, std::unique_ptr<Transport> &transport) {
    const GpibLibrary *gpib = loadGpibLibrary();
    if (!gpib) return VI_ERROR_LIBRARY_NFOUND;
    // linux-gpib numbers secondary addresses from 0x60; 0 means none.
    const int secondary = address.secondaryAddress ? 0x60 + static_cast<int>(*address.secondaryAddress) : 0;
    const int device = gpib->ibdev(static_cast<int>(address.board), static_cast<int>(address.primaryAddress), secondary,
                                   12 /* 3 s until the session sets its own */, 1, 0);
    // A negative descriptor means the library refused the board or address.
    if (device < 0) return VI_ERROR_RSRC_NFOUND;
    transport = std::make_unique<GpibTransport>(*gpib, device);
    return VI_SUCCESS;
}

// The expression is not applied here; every listener found on every board is added.
void findGpibDevices(std::string_view, std::vector<std::string> &names) {
    const GpibLibrary *gpib = loadGpibLibrary();
    if (!gpib || !gpib->ibln) return;
    // Boards 0 to 15 are tried in turn. Each board that accepts a probe descriptor is asked about
    // primary addresses 1 to 30, and a listener at primary 5 on board 0 adds GPIB0::5::INSTR.
    for (int board = 0; board < kMostBoards; ++board) {
        // A descriptor on the board to ask through; a board that is not
        // configured refuses it.
        const int probe = gpib->ibdev(board, 0, 0, 11 /* 1 s */, 1, 0);
        if (probe < 0) continue;
        for (int primary = 1; primary <= 30; ++primary) {
            short listening = 0;
            if ((gpib->ibln(probe, primary, 0, &listening) & kStatusError) == 0 && listening)
                names.push_back("GPIB" + std::to_string(board) + "::" + std::to_string(primary) + "::INSTR");
        }
        // The probe is taken offline once its board is done, so no descriptor is left open.
        gpib->ibonl(probe, 0);
    }
}

}  // namespace visa_impl
