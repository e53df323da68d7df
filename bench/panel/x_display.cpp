/*
 * Starts Xvfb and reads its display number from a pipe, sets the environment that launched
 * programs inherit, and speaks the X11 wire protocol directly over the display's Unix socket to
 * see windows being mapped. MapWatch's constructor does the connection handshake, finds the first
 * screen's root window, selects SubstructureNotify on it, and waits for a round-trip reply so that
 * the selection is in force. After that, forgetEvents and waitForMap read 32-byte packets from the
 * socket; callers drop old events before starting a program, so that the next map seen is that
 * program's.
 */
#include "x_display.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr auto kServerStartLimit = std::chrono::seconds(10);
constexpr auto kReplyLimit = std::chrono::seconds(5);

// X protocol numbers (core protocol, version 11).
constexpr std::uint8_t kChangeWindowAttributes = 2;
constexpr std::uint8_t kGetInputFocus = 43;
// The value-mask bit that says the value list holds an event mask.
constexpr std::uint32_t kEventMaskAttribute = 0x00000800;
constexpr std::uint32_t kSubstructureNotify = 0x00080000;
constexpr std::uint8_t kMapNotify = 19;
constexpr std::uint8_t kReply = 1;
constexpr std::size_t kEventSize = 32;

// Little-endian, matching the 'l' byte order asked for in the connection set-up.
std::uint16_t read16(const std::uint8_t *bytes) { return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8); }
std::uint32_t read32(const std::uint8_t *bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}
void put32(std::vector<std::uint8_t> &bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

// Only these two fixed paths are tried; PATH is not searched.
std::string xvfbProgram() {
    for (const char *candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

VirtualDisplay::VirtualDisplay() {
    const std::string program = xvfbProgram();
    if (program.empty()) {
        problem_ = "Xvfb is not installed (Debian: xvfb)";
        return;
    }
    // -displayfd 1: it picks a free display and writes its number on
    // standard output once it accepts clients.
    if (!server_.start({program, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"})) {
        problem_ = "Xvfb did not start";
        return;
    }
    std::string number;
    // A line that is empty is treated as a failure too, since no display name could be built from
    // it.
    if (!server_.readLine(number, ChildProcess::Clock::now() + kServerStartLimit) || number.empty()) {
        problem_ = "Xvfb did not say which display it serves";
        server_.stop();
        return;
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() { server_.stop(); }

DisplayEnvironment::DisplayEnvironment(const VirtualDisplay &display) {
    // mkdtemp replaces the XXXXXX in place; if it fails, XDG_RUNTIME_DIR is left as it was.
    if (::mkdtemp(runtimeDirectory_)) ::setenv("XDG_RUNTIME_DIR", runtimeDirectory_, 1);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

DisplayEnvironment::~DisplayEnvironment() { std::filesystem::remove_all(runtimeDirectory_); }

MapWatch::MapWatch(const std::string &displayName) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // ":3" becomes "/tmp/.X11-unix/X3".
    const std::string path = "/tmp/.X11-unix/X" + displayName.substr(1);
    // The copy is capped one byte short, so the zeroed last byte of sun_path always ends the
    // string.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const auto deadline = Clock::now() + kReplyLimit;
    // Connection set-up: little-endian, protocol 11.0, no authorisation.
    const std::uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t header[8];
    std::vector<std::uint8_t> details;
    // The first reply byte is 1 for Success; 0 (failed) and 2 (authenticate) both end the set-up
    // here.
    bool ok = ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
              ::write(fd_, setup, sizeof setup) == sizeof setup && readExactly(header, sizeof header, deadline) &&
              header[0] == 1;
    if (ok) {
        // Bytes 6–7 give the rest of the reply in 4-byte units: 100 means 400 more bytes.
        details.resize(read16(header + 6) * 4u);
        ok = readExactly(details.data(), details.size(), deadline) && details.size() >= 40;
    }
    if (ok) {
        // The first screen's root window follows the vendor text and the
        // pixmap formats (8 bytes each).
        const std::size_t vendorLength = read16(details.data() + 16);
        // The vendor text is padded to 4 bytes, and byte 21 counts the formats: vendor length 19
        // with 7 formats puts the root at 32 + 20 + 56 = 108.
        const std::size_t rootAt = 32 + (vendorLength + 3) / 4 * 4 + 8u * details[21];
        ok = rootAt + 4 <= details.size();
        if (ok) {
            // Opcode, an unused byte, then a length of 4 units: header, window, value mask and one
            // value, 16 bytes in all.
            std::vector<std::uint8_t> requests{kChangeWindowAttributes, 0, 4, 0};
            put32(requests, read32(details.data() + rootAt));
            put32(requests, kEventMaskAttribute);
            put32(requests, kSubstructureNotify);
            // A request with a reply, so that the selection is known to be
            // in force when its reply comes.
            requests.insert(requests.end(), {kGetInputFocus, 0, 1, 0});
            ok = ::write(fd_, requests.data(), requests.size()) == static_cast<ssize_t>(requests.size());
        }
        std::uint8_t message[kEventSize];
        // Reads past anything that is not a reply, including events, until the GetInputFocus reply
        // arrives or the deadline passes.
        while (ok && readExactly(message, sizeof message, deadline) && message[0] != kReply) {
        }
        ok = ok && message[0] == kReply;
    }
    // On any failure the socket is closed and fd_ is set to -1, so connected() reports false.
    if (!ok) {
        ::close(fd_);
        fd_ = -1;
    }
}

MapWatch::~MapWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool MapWatch::readExactly(void *into, std::size_t count, Clock::time_point deadline) {
    auto *bytes = static_cast<std::uint8_t *>(into);
    while (count > 0) {
        // Rounds up, so a deadline 0.4 ms away still polls for 1 ms; a deadline already passed
        // polls with 0 and takes only bytes already waiting.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::max<decltype(left)>(left, 0))) <= 0) return false;
        const ssize_t got = ::read(fd_, bytes, count);
        // 0 means the server closed the connection.
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

void MapWatch::forgetEvents() {
    std::uint8_t event[kEventSize];
    // With the deadline set to now, this drains only the packets already waiting and returns as
    // soon as none are left.
    while (readExactly(event, sizeof event, Clock::now())) {
    }
}

bool MapWatch::waitForMap(Clock::time_point deadline) {
    std::uint8_t event[kEventSize];
    while (readExactly(event, sizeof event, deadline)) {
        // The mask clears the high bit that marks events sent by SendEvent; any child of the root
        // being mapped counts.
        if ((event[0] & 0x7f) == kMapNotify) return true;
    }
    return false;
}
