/*
 * Lets VXI-11 clients look up the core and abort channel ports. systemRpcbindRuns tells whether
 * the system port mapper listens. RpcbindRegistration records the core port there for as long as
 * it lives. Vxi11PortMapper instead answers GETPORT itself on a TCP and a UDP socket bound to one
 * port, each served by its own thread through answerCall, with getPort as the table's only
 * procedure. start() opens both sockets before any thread runs, and stop() wakes, joins and closes
 * them.
 */
#include "vxi11_port_mapper.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "listen_socket.h"
#include "vxi11.h"
#include "vxi11_protocol.h"
#include "vxi11_record_stream.h"
#include "vxi11_rpc.h"
#include "vxi11_sockets.h"

namespace gateway {

namespace {

constexpr const char *rpcbindSocket = "/run/rpcbind.sock";
// A port mapper query is a few dozen bytes.
constexpr std::size_t maxQuery = 1024;
// A client that connects and says nothing holds the stream side this long.
constexpr timeval queryTimeout{2, 0};

const std::array portMapperProcedures{
    rpcMethod<&Vxi11PortMapper::getPort>(vxi11::kPortMapperGetPort, reinterpret_cast<xdrproc_t>(xdr_pmap),
                                         reinterpret_cast<xdrproc_t>(xdr_u_int)),
};
const std::array portMapperPrograms{
    RpcProgram{vxi11::kPortMapperProgram, vxi11::kPortMapperVersion, portMapperProcedures}};

}  // namespace

bool systemRpcbindRuns() {
    // Only a successful connect to rpcbind's local socket counts; nothing is sent over it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, rpcbindSocket, sizeof address.sun_path - 1);
    const bool runs = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return runs;
}

RpcbindRegistration::RpcbindRegistration(std::uint16_t corePort) {
    // Any earlier registration of the core program is removed first, so the new port takes its
    // place.
    pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
    registered_ = pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, corePort);
}

RpcbindRegistration::~RpcbindRegistration() {
    // Only a registration this object made is withdrawn.
    if (registered_) pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
}

Vxi11PortMapper::Vxi11PortMapper(std::uint16_t corePort, std::uint16_t abortPort, std::vector<Network> allowed)
    : corePort_(corePort), abortPort_(abortPort), allowed_(std::move(allowed)) {}

Vxi11PortMapper::~Vxi11PortMapper() { stop(); }

bool Vxi11PortMapper::start(const std::string &host, std::uint16_t port, std::string &why) {
    streamSocket_ = listenOn(host, port, why);
    if (streamSocket_ >= 0) {
        port_ = static_cast<std::uint16_t>(boundPort(streamSocket_));
        // The datagram socket takes the stream socket's bound port, so with port 0 both sides
        // still share one number.
        datagramSocket_ = bindDatagrams(host, port_, why);
    }
    // A failed listen leaves datagramSocket_ at -1 as well, so both failures take this path, and
    // stop() closes whatever did open.
    if (datagramSocket_ < 0) {
        why = "port mapper on " + host + ":" + std::to_string(port_ != 0 ? port_ : port) + ": " + why;
        stop();
        return false;
    }
    // The service threads block in accept4 and recvfrom; stop() wakes them by interrupting the
    // sockets.
    makeBlocking(streamSocket_);
    makeBlocking(datagramSocket_);
    streamThread_ = std::thread([this] { serveStream(); });
    datagramThread_ = std::thread([this] { serveDatagrams(); });
    return true;
}

void Vxi11PortMapper::stop() {
    // Set before the sockets are interrupted, so the datagram thread sees it as soon as its
    // recvfrom returns.
    stopping_ = true;
    for (const int socket : {streamSocket_, datagramSocket_}) {
        if (socket >= 0) interrupt(socket);
    }
    for (std::thread *thread : {&streamThread_, &datagramThread_}) {
        if (thread->joinable()) thread->join();
    }
    // Sockets are closed only after the joins, so no thread still uses a descriptor number that
    // could be reused. Resetting them to -1 leaves a second call, as from the destructor, nothing
    // to do.
    for (int *socket : {&streamSocket_, &datagramSocket_}) {
        if (*socket >= 0) ::close(*socket);
        *socket = -1;
    }
}

void Vxi11PortMapper::getPort(const pmap &call, u_int &result) {
    // result arrives zeroed from answerCall, so a non-TCP query or an unknown program answers 0.
    if (call.pm_prot != vxi11::kProtocolTcp) return;
    if (call.pm_prog == DEVICE_CORE && call.pm_vers == DEVICE_CORE_VERSION) result = corePort_;
    if (call.pm_prog == DEVICE_ASYNC && call.pm_vers == DEVICE_ASYNC_VERSION) result = abortPort_;
}

void Vxi11PortMapper::serveStream() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int client = ::accept4(streamSocket_, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // stopped
        }
        if (!isAllowed(allowed_, reinterpret_cast<const sockaddr *>(&peer))) {
            ::close(client);
            continue;
        }
        // Queries are answered one connection at a time; each is short.
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &queryTimeout, sizeof queryTimeout);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &queryTimeout, sizeof queryTimeout);
        std::string query;
        // The two-second timeouts set above free this single loop from a silent client. Several
        // calls may share one connection; a record over 1024 bytes, a close or a timeout ends it.
        // An empty reply, which comes back for anything that is not an RPC call, sends nothing.
        while (readRecord(client, query, maxQuery) == RecordRead::Whole) {
            const std::vector<char> reply = answerCall(portMapperPrograms, this, query);
            if (!reply.empty() && !writeRecord(client, reply)) break;
        }
        ::close(client);
    }
}

void Vxi11PortMapper::serveDatagrams() {
    std::array<char, maxQuery> query{};
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const ssize_t got =
            ::recvfrom(datagramSocket_, query.data(), query.size(), 0, reinterpret_cast<sockaddr *>(&peer), &length);
        // Checked before the result, because after stop() any return, empty or not, must end the
        // thread.
        if (stopping_) return;  // a shut-down socket reads as empty
        // Empty reads and datagrams from peers outside allowed_ are dropped without a reply.
        if (got <= 0 || !isAllowed(allowed_, reinterpret_cast<const sockaddr *>(&peer))) continue;
        const std::vector<char> reply =
            answerCall(portMapperPrograms, this, std::string_view(query.data(), static_cast<std::size_t>(got)));
        if (!reply.empty()) {
            ::sendto(datagramSocket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&peer), length);
        }
    }
}

}  // namespace gateway
