/*
 * Opens a query client of one of three kinds on a parsed resource and runs one full query round
 * trip per query() call. parseResource turns a resource name into a host and port or a device
 * path. openClient then picks by kind: a raw client on its own socket or terminal from
 * connectSocket or openTerminal, a VISA session from openVisa, or a driver session from
 * KORVATEP_init. Each client closes its descriptor or sessions in its destructor, so the returned
 * unique_ptr decides when the connection ends.
 */
#include "clients.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "KORVATEP.h"
#include "visa.h"

namespace {

// Applied to each VISA session as VI_ATTR_TMO_VALUE, so a VISA read or write that stalls fails
// after seven seconds.
constexpr ViUInt32 kTimeoutMs = 7000;
constexpr std::size_t kReplyRoom = 128;  // the driver's read size

// The shortest possible client: blocking send/write of the query and
// recv/read until the reply's terminator.
class RawClient final : public QueryClient {
public:
    // The socket gets CR LF and a reply ends at LF; the terminal gets CR alone and its reply ends
    // at CR.
    RawClient(int fd, bool isSocket)
        : fd_(fd),
          isSocket_(isSocket),
          wire_(std::string(kQuery) + (isSocket ? "\r\n" : "\r")),
          terminator_(isSocket ? '\n' : '\r') {}
    ~RawClient() override { ::close(fd_); }

    // Both the write and each read block, so one call is exactly one round trip.
    bool query() override {
        const ssize_t put = isSocket_ ? ::send(fd_, wire_.data(), wire_.size(), MSG_NOSIGNAL)
                                      : ::write(fd_, wire_.data(), wire_.size());
        // A short write counts as a failure; nothing of the query is sent again.
        if (put != static_cast<ssize_t>(wire_.size())) return false;
        for (;;) {
            // Each read overwrites reply_ from its start, since only the last byte of each chunk
            // is looked at.
            const ssize_t got = isSocket_ ? ::recv(fd_, reply_, sizeof reply_, 0) : ::read(fd_, reply_, sizeof reply_);
            if (got <= 0) return false;
            // The reply is taken as whole only when a chunk ends on the terminator, so a reply
            // split over several reads loops until its last piece arrives.
            if (reply_[got - 1] == terminator_) return true;
        }
    }

private:
    int fd_;
    bool isSocket_;
    std::string wire_;
    char terminator_;
    char reply_[kReplyRoom];
};

// Our VISA library with the settings the driver gives a session.
class VisaClient final : public QueryClient {
public:
    // On a socket the CR LF goes into the bytes written; on serial the wire stays bare because the
    // session's END_OUT setting adds the CR.
    VisaClient(ViSession manager, ViSession session, bool isSocket)
        : manager_(manager), session_(session), wire_(std::string(kQuery) + (isSocket ? "\r\n" : "")) {}
    ~VisaClient() override {
        viClose(session_);
        viClose(manager_);
    }

    bool query() override {
        ViUInt32 count = 0;
        if (viWrite(session_, reinterpret_cast<ViConstBuf>(wire_.data()), static_cast<ViUInt32>(wire_.size()), &count) <
            0)
            return false;
        ViByte reply[kReplyRoom];
        // Succeeds only when VISA reports the read ended on the termination character; a read that
        // fills the buffer or times out counts as a failure.
        return viRead(session_, reply, sizeof reply, &count) == VI_SUCCESS_TERM_CHAR;
    }

private:
    ViSession manager_;
    ViSession session_;
    std::string wire_;
};

// The manager is closed on a failed open, and on success both handles go to the VisaClient, which
// closes them.
std::unique_ptr<QueryClient> openVisa(const Resource &resource, std::string &problem) {
    ViSession manager = VI_NULL, session = VI_NULL;
    ViStatus status = viOpenDefaultRM(&manager);
    if (status >= 0) status = viOpen(manager, resource.name.c_str(), VI_NULL, 0, &session);
    if (status < 0) {
        problem = "viOpen " + resource.name + " gave " + std::to_string(status);
        viClose(manager);
        return nullptr;
    }
    // The attribute results are not checked; a setting VISA refuses shows up later as failing
    // queries.
    viSetAttribute(session, VI_ATTR_TMO_VALUE, kTimeoutMs);
    if (resource.isSocket) {
        // Reads then stop at the session's termination character, which VISA defaults to LF,
        // matching the CR LF reply.
        viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    } else {
        // Serial replies end at CR, so CR is set both as the read terminator and as the byte VISA
        // appends on each write.
        viSetAttribute(session, VI_ATTR_ASRL_BAUD, 19200);
        viSetAttribute(session, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR);
        viSetAttribute(session, VI_ATTR_TERMCHAR, '\r');
    }
    return std::make_unique<VisaClient>(manager, session, resource.isSocket);
}

class DriverClient final : public QueryClient {
public:
    explicit DriverClient(ViSession session) : session_(session) {}
    ~DriverClient() override { KORVATEP_close(session_); }

    bool query() override {
        ViReal64 voltage = 0;
        // Only the status decides; the measured voltage is thrown away.
        return KORVATEP_MeasureDCVolt(session_, "1", &voltage) >= 0;
    }

private:
    ViSession session_;
};

}  // namespace

// Only the first address getaddrinfo returns is tried.
int connectSocket(const Resource &resource, std::string &problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(resource.host.c_str(), std::to_string(resource.port).c_str(), &hints, &found) != 0) {
        problem = "cannot resolve " + resource.host;
        return -1;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Nagle's delay is turned off before connecting, so each small query goes out at once; a
    // failure of either call closes the socket.
    if (fd >= 0 && (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
                    ::connect(fd, found->ai_addr, found->ai_addrlen) != 0)) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0) problem = "cannot connect to " + resource.name + ": " + std::strerror(errno);
    return fd;
}

// Raw mode passes bytes unchanged, with no echo and no line editing, so CR terminators reach
// read() as sent.
int openTerminal(const Resource &resource, std::string &problem) {
    const int fd = ::open(resource.devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (fd < 0 || ::tcgetattr(fd, &settings) != 0) {
        problem = "cannot open " + resource.devicePath + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    ::cfmakeraw(&settings);
    // With VMIN 1 and VTIME 0 a read blocks until at least one byte arrives and never times out.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

bool parseResource(const std::string &name, Resource &resource) {
    resource = {};
    resource.name = name;
    const std::string socketPrefix = "TCPIP::", socketSuffix = "::SOCKET";
    const std::string serialPrefix = "ASRL", serialSuffix = "::INSTR";
    auto hasEnds = [&](const std::string &prefix, const std::string &suffix) {
        // Requires the name to be longer than both ends together, so the middle is never empty and
        // name[prefix size] exists.
        return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
    };
    if (hasEnds(socketPrefix, socketSuffix)) {
        const std::string middle =
            name.substr(socketPrefix.size(), name.size() - socketPrefix.size() - socketSuffix.size());
        // The last "::" splits host from port, so a host that itself contains "::" stays whole;
        // "TCPIP::localhost::5025::SOCKET" gives host "localhost", port 5025.
        const auto separator = middle.rfind("::");
        if (separator == std::string::npos) return false;
        resource.isSocket = true;
        resource.host = middle.substr(0, separator);
        // atoi gives 0 for text that is not a number, and the check below then rejects it.
        resource.port = std::atoi(middle.c_str() + separator + 2);
        return resource.port > 0;
    }
    // Only device paths starting with '/' are accepted: "ASRL/dev/pts/3::INSTR" gives
    // "/dev/pts/3".
    if (hasEnds(serialPrefix, serialSuffix) && name[serialPrefix.size()] == '/') {
        resource.devicePath = name.substr(serialPrefix.size(), name.size() - serialPrefix.size() - serialSuffix.size());
        return true;
    }
    return false;
}

// Any kind other than the three listed returns null with a message naming the kinds.
std::unique_ptr<QueryClient> openClient(const std::string &kind, const Resource &resource, std::string &problem) {
    if (kind == "raw") {
        const int fd = resource.isSocket ? connectSocket(resource, problem) : openTerminal(resource, problem);
        if (fd < 0) return nullptr;
        return std::make_unique<RawClient>(fd, resource.isSocket);
    }
    if (kind == "visa") return openVisa(resource, problem);
    if (kind == "driver") {
        ViSession session = VI_NULL;
        const ViStatus status = KORVATEP_init(resource.name.c_str(), VI_FALSE, VI_FALSE, &session);
        if (status < 0) {
            problem = "KORVATEP_init " + resource.name + " gave " + std::to_string(status);
            return nullptr;
        }
        return std::make_unique<DriverClient>(session);
    }
    problem = "no client kind \"" + kind + "\" (raw, visa, driver)";
    return nullptr;
}
