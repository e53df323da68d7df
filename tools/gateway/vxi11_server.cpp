/*
 * Runs the VXI-11 listeners: a core channel on the configured port and an abort channel on a free
 * port. Each has an acceptor thread that starts one serving thread per admitted connection. A
 * serving thread answers RPC records through its own Vxi11DeviceCalls until the stream ends, then
 * hands its connection id to the links and marks itself finished. Finished connections are joined
 * and closed by the acceptor or by stop().
 */
#include "vxi11_server.h"

#include <cerrno>

#include <unistd.h>

#include "listen_socket.h"
#include "vxi11_record_stream.h"
#include "vxi11_sockets.h"

namespace gateway {

namespace {

// The longest call taken: a write of maxRecvSize bytes and its header, with
// room to spare. A longer record ends the connection.
constexpr std::size_t maxCallRecord = Vxi11DeviceCalls::maxRecvSize + 1024;

}  // namespace

Vxi11Server::Vxi11Server(Core &core, Vxi11Links &links, EventLog &log, Vxi11Settings settings)
    : core_(core), links_(links), log_(log), settings_(std::move(settings)) {}

Vxi11Server::~Vxi11Server() { stop(); }

bool Vxi11Server::start(std::string &why) {
    // On either failure stop() closes whichever channel did open. The abort channel always asks
    // for a free port.
    if (!listen(coreChannel_, settings_.port, why) || !listen(abortChannel_, 0, why)) {
        stop();
        return false;
    }
    // Published before the acceptors start, so calls on the first connection already see the abort
    // port.
    ports_.abort = abortChannel_.port;
    for (Channel *channel : {&coreChannel_, &abortChannel_}) {
        channel->acceptor = std::thread([this, channel] { accept(*channel); });
    }
    return true;
}

bool Vxi11Server::listen(Channel &channel, std::uint16_t port, std::string &why) {
    channel.socket = listenOn(settings_.host, port, why);
    if (channel.socket < 0) {
        why = std::string("VXI-11 ") + channel.name + " channel on " + settings_.host + ": " + why;
        return false;
    }
    makeBlocking(channel.socket);
    channel.port = static_cast<std::uint16_t>(boundPort(channel.socket));
    return true;
}

void Vxi11Server::accept(Channel &channel) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(channel.socket, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the channel was closed
        }
        const std::string name = addressText(peer);
        std::lock_guard lock(mutex_);
        // Reaping before the checks means the connection limit below counts only live connections.
        reapFinished();
        // Checked in this order, and a refusal while stopping is not logged.
        const char *refusal = stopping_                                      ? "stopping"
                              : !isAllowed(settings_.allowed, reinterpret_cast<const sockaddr *>(&peer)) ? "not allowed"
                              : connections_.size() >= settings_.maxConnections ? "too many connections"
                                                                               : nullptr;
        if (refusal != nullptr) {
            ::close(socket);
            if (!stopping_) log_.log("client refused: vxi11 " + name + " (" + refusal + ")");
            continue;
        }
        tuneConnection(socket);
        Connection &connection = connections_.emplace_back();
        connection.socket = socket;
        const ConnectionId id = nextConnection_++;
        // The thread gets a reference to the stored connection, and copies of the peer name and of
        // the channel's program span.
        connection.thread = std::thread([this, &connection, id, programs = channel.programs, name] {
            serve(connection, id, programs, name);
        });
    }
}

void Vxi11Server::serve(Connection &connection, ConnectionId id, std::span<const RpcProgram> programs,
                        const std::string &peer) {
    Vxi11DeviceCalls calls(core_, links_, ports_, id, peer);
    std::string record;
    // The limit fits the largest write plus its header. Passing it, a close, or a failed write
    // ends the loop.
    while (readRecord(connection.socket, record, maxCallRecord) == RecordRead::Whole) {
        const std::vector<char> reply = answerCall(programs, &calls, record);
        if (!reply.empty() && !writeRecord(connection.socket, reply)) break;
    }
    // Links are released before finished is set, so a connection seen as finished has already
    // given up its locks. Its socket stays open until the reaper or stop() closes it.
    links_.connectionGone(id);
    connection.finished = true;
}

void Vxi11Server::reapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->finished) {
            it->thread.join();
            ::close(it->socket);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void Vxi11Server::stop() {
    // Aborting calls in progress first lets serving threads blocked in the core return. Links that
    // end from here on are not taken as lost.
    links_.beginStop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Channel *channel : {&coreChannel_, &abortChannel_}) {
            if (channel->socket >= 0) interrupt(channel->socket);
        }
        for (Connection &connection : connections_) interrupt(connection.socket);
    }
    for (Channel *channel : {&coreChannel_, &abortChannel_}) {
        if (channel->acceptor.joinable()) channel->acceptor.join();
        if (channel->socket >= 0) ::close(channel->socket);
        channel->socket = -1;
    }
    // No acceptor adds connections any more.
    for (Connection &connection : connections_) {
        connection.thread.join();
        ::close(connection.socket);
    }
    connections_.clear();
    // Ends any links still left once every serving thread has returned.
    links_.closeAll();
}

}  // namespace gateway
