// A stand-in for linux-gpib's C interface (libgpib.so.0), as much of it as
// the GPIB backend calls: board 0 answers at any address (and a device
// listens at each of them), other boards are missing (ENEB), a read with
// nothing queued times out (EABO).
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "fake_linux_gpib.h"

namespace {

// Status bits of ibsta as linux-gpib defines them: ERR, TIMO, END and CMPL. Every call here
// returns CMPL except a failing ibdev (-1) and an ibrd with nothing queued.
constexpr int kError = 0x8000, kTimeout = 0x4000, kEnd = 0x2000, kComplete = 0x0100;
// iberr values for the header's EABO and ENEB: ibrd sets the first when nothing is queued, and
// ibdev sets the second for any board but 0.
constexpr int kErrorAborted = 6, kErrorNoBoard = 7;

// All state of the single fake instrument, shared by every device handle and every thread, and
// touched only under mutex. replies are consumed from the front in pieces, written only grows
// until fake_gpib_reset, and online holds each handle from ibdev until ibonl with online 0.
struct Bus {
    std::mutex mutex;
    std::deque<std::string> replies;
    std::string written;
    std::set<int> online;
    int nextDevice = 1;
    int lastTimeoutCode = -1;
    int lastSecondary = -1;
    int iberr = 0;
    long ibcntl = 0;
    char statusByte = 0;
    int clears = 0;
    int triggers = 0;
};

// A function-local static built on first use, so the C entry points can be called before any other
// setup.
Bus &bus() {
    static Bus instance;
    return instance;
}

}  // namespace

extern "C" {

// pad is ignored, so any address on board 0 opens a new handle; the timeout given here also counts
// as the last ibtmo code.
int ibdev(int board, int pad, int sad, int timeout, int, int) {
    std::lock_guard guard(bus().mutex);
    (void)pad;
    if (board != 0) {
        bus().iberr = kErrorNoBoard;
        return -1;
    }
    bus().lastSecondary = sad;
    bus().lastTimeoutCode = timeout;
    const int device = bus().nextDevice++;
    bus().online.insert(device);
    return device;
}

int ibonl(int device, int online) {
    std::lock_guard guard(bus().mutex);
    if (!online) bus().online.erase(device);
    return kComplete;
}

int ibtmo(int, int code) {
    std::lock_guard guard(bus().mutex);
    bus().lastTimeoutCode = code;
    return kComplete;
}

int ibclr(int) {
    std::lock_guard guard(bus().mutex);
    ++bus().clears;
    bus().replies.clear();  // the device empties its output queue
    return kComplete;
}

int ibrsp(int, char *statusByte) {
    std::lock_guard guard(bus().mutex);
    *statusByte = bus().statusByte;
    return kComplete;
}

int ibtrg(int) {
    std::lock_guard guard(bus().mutex);
    ++bus().triggers;
    return kComplete;
}

// Reports a listener at every primary address from 1 to 30 on any board, which is why listing
// finds 30 devices; it touches no Bus state and takes no lock.
int ibln(int, int pad, int, short *found) {
    *found = pad >= 1 && pad <= 30;
    return kComplete;
}

int ibwrt(int, const void *buffer, long count) {
    std::lock_guard guard(bus().mutex);
    bus().written.append(static_cast<const char *>(buffer), static_cast<std::size_t>(count));
    bus().ibcntl = count;
    return kComplete;
}

// Hands out at most count bytes of the front reply and sets END only with its last byte. A
// 300-byte reply read with count 128 comes as 128 and 128 without END, then 44 with END.
int ibrd(int, void *buffer, long count) {
    std::lock_guard guard(bus().mutex);
    if (bus().replies.empty()) {
        bus().ibcntl = 0;
        bus().iberr = kErrorAborted;
        return kError | kTimeout;
    }
    std::string &reply = bus().replies.front();
    const auto taken = std::min(reply.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer, reply.data(), taken);
    reply.erase(0, taken);
    bus().ibcntl = static_cast<long>(taken);
    if (!reply.empty()) return kComplete;
    bus().replies.pop_front();
    return kComplete | kEnd;
}

int ThreadIberr() {
    std::lock_guard guard(bus().mutex);
    return bus().iberr;
}

long ThreadIbcntl() {
    std::lock_guard guard(bus().mutex);
    return bus().ibcntl;
}

void fake_gpib_queue_reply(const char *bytes, long count) {
    std::lock_guard guard(bus().mutex);
    bus().replies.emplace_back(bytes, static_cast<std::size_t>(count));
}

long fake_gpib_written(char *into, long capacity) {
    std::lock_guard guard(bus().mutex);
    const auto length = std::min(bus().written.size(), static_cast<std::size_t>(capacity));
    std::memcpy(into, bus().written.data(), length);
    return static_cast<long>(length);
}

int fake_gpib_last_timeout_code() {
    std::lock_guard guard(bus().mutex);
    return bus().lastTimeoutCode;
}

int fake_gpib_last_secondary() {
    std::lock_guard guard(bus().mutex);
    return bus().lastSecondary;
}

int fake_gpib_devices_online() {
    std::lock_guard guard(bus().mutex);
    return static_cast<int>(bus().online.size());
}

void fake_gpib_set_status_byte(int value) {
    std::lock_guard guard(bus().mutex);
    bus().statusByte = static_cast<char>(value);
}

int fake_gpib_clears() {
    std::lock_guard guard(bus().mutex);
    return bus().clears;
}

int fake_gpib_triggers() {
    std::lock_guard guard(bus().mutex);
    return bus().triggers;
}

// Leaves iberr, ibcntl, the online set and the handle counter as they are.
void fake_gpib_reset() {
    std::lock_guard guard(bus().mutex);
    bus().replies.clear();
    bus().written.clear();
    bus().lastTimeoutCode = bus().lastSecondary = -1;
    bus().statusByte = 0;
    bus().clears = bus().triggers = 0;
}

}  // extern "C"
