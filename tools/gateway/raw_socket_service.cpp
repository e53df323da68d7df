/*
 * Serves raw-socket clients from one poll thread, which accepts allowed peers on each listener,
 * cuts their input into lines, submits each line to the core and writes replies back. The core's
 * reply callbacks only push onto outbox_ under outboxMutex_ and write the eventfd; connections_ is
 * touched by the poll thread and by the destructor after the join, and deliver drains the outbox
 * there. A client may have at most maxQueuedLines lines in the core, and reading pauses while that
 * many are out or its unsent replies reach 64 KiB. Idle clients are dropped, and when every place
 * is taken a quiet one gives way to a newcomer.
 */
#include "raw_socket_service.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "listen_socket.h"

namespace gateway {

namespace {

constexpr std::size_t receiveChunk = 4096;
// Replies a client leaves unread beyond this hold back the reading of its
// lines, so its queries cannot fill the gateway's memory.
constexpr std::size_t maxUnsentReplies = 64 * 1024;
// A client silent this long gives up its place to a newcomer when all
// places are taken.
constexpr auto quietEnoughToEvict = std::chrono::seconds(60);

}  // namespace

RawSocketService::RawSocketService(Core &core, EventLog &log, std::vector<Listener> listeners,
                                   std::vector<Network> allowed, ClientLimits limits)
    : core_(core), log_(log), listeners_(std::move(listeners)), allowed_(std::move(allowed)), limits_(limits),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    thread_ = std::thread([this] { run(); });
}

RawSocketService::~RawSocketService() {
    {
        std::lock_guard lock(outboxMutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    while (!connections_.empty()) drop(connections_.begin()->first, "the gateway stops");
    for (const Listener &listener : listeners_) ::close(listener.socket);
    ::close(wakeFd_);
}

void RawSocketService::wake() {
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter so a blocked poll returns.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void RawSocketService::run() {
    std::vector<pollfd> polled;
    std::vector<ClientId> polledClients;
    for (;;) {
        {
            std::lock_guard lock(outboxMutex_);
            if (stopping_) return;
        }
        // Slot 0 is the eventfd, then one slot per listener, then one per client; polledClients
        // maps client slots back to ids.
        polled.assign({pollfd{wakeFd_, POLLIN, 0}});
        for (const Listener &listener : listeners_) polled.push_back({listener.socket, POLLIN, 0});
        polledClients.clear();
        for (const auto &[id, connection] : connections_) {
            short events = 0;
            // Without POLLIN the socket is not read, which pushes back on the client; poll still
            // reports POLLHUP and POLLERR.
            if (connection.outstanding < limits_.maxQueuedLines && connection.output.size() < maxUnsentReplies) {
                events |= POLLIN;
            }
            if (!connection.output.empty()) events |= POLLOUT;
            polled.push_back({connection.socket, events, 0});
            polledClients.push_back(id);
        }
        ::poll(polled.data(), polled.size(), pollTimeout(SteadyClock::now()));

        if (polled[0].revents != 0) {
            std::uint64_t count = 0;
            // Reading resets the counter, so several wakes since the last poll cost one read.
            [[maybe_unused]] const auto read = ::read(wakeFd_, &count, sizeof count);
        }
        deliver();
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            if (polled[1 + i].revents != 0) accept(listeners_[i]);
        }
        const std::size_t firstClient = 1 + listeners_.size();
        for (std::size_t i = 0; i < polledClients.size(); ++i) {
            const short events = polled[firstClient + i].revents;
            const auto found = connections_.find(polledClients[i]);
            if (events == 0 || found == connections_.end()) continue;
            if ((events & POLLOUT) != 0) send(found->first, found->second);
            // send may have dropped the client, so it is looked up again before reading.
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && connections_.contains(polledClients[i])) {
                receive(found->first, found->second);
            }
        }
        dropIdle(SteadyClock::now());
    }
}

void RawSocketService::accept(const Listener &listener) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int socket = ::accept4(listener.socket, reinterpret_cast<sockaddr *>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) return;
    const std::string peerText = addressText(peer);
    if (!isAllowed(allowed_, reinterpret_cast<const sockaddr *>(&peer))) {
        log_.log("client refused: " + peerText + ": not in the allowed networks");
        ::close(socket);
        return;
    }
    // makeRoom is tried only when every place is taken; the allowed-network check comes first, so
    // a refused peer never costs anyone a place.
    if (connections_.size() >= limits_.maxClients && !makeRoom()) {
        log_.log("client refused: " + peerText + ": " + std::to_string(limits_.maxClients) +
                 " clients are connected and talking");
        ::close(socket);
        return;
    }
    const int on = 1;
    // Disables Nagle so short replies go out at once.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const char *kind = listener.priority == Priority::Background ? "raw background " : "raw ";
    const ClientId id = core_.connect(kind + peerText);
    connections_.emplace(id, Connection{socket, listener.priority, peerText, LineBuffer(limits_.maxLineLength), {}, 0,
                                        SteadyClock::now(), false});
}

// Drops the client silent longest among those that never sent a line or
// have been quiet for a while; false if every client is talking.
bool RawSocketService::makeRoom() {
    const auto now = SteadyClock::now();
    const Connection *quietest = nullptr;
    ClientId quietestId = 0;
    for (const auto &[id, connection] : connections_) {
        // A client can be evicted if it never sent a line or was last active 60 s or more ago;
        // among those, the oldest activity goes.
        const bool evictable = !connection.spoke || now - connection.lastActivity >= quietEnoughToEvict;
        if (evictable && (quietest == nullptr || connection.lastActivity < quietest->lastActivity)) {
            quietest = &connection;
            quietestId = id;
        }
    }
    if (quietest == nullptr) return false;
    drop(quietestId, "its place is given to a new client");
    return true;
}

void RawSocketService::receive(ClientId id, Connection &connection) {
    char chunk[receiveChunk];
    const ssize_t received = ::recv(connection.socket, chunk, sizeof chunk, 0);
    // Zero means the peer closed; the empty reason drops it without a log line. EAGAIN and EINTR
    // leave the socket for the next poll.
    if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
        drop(id, "");
        return;
    }
    if (received < 0) return;
    connection.input.append({chunk, static_cast<std::size_t>(received)});
    submitLines(id, connection);
}

void RawSocketService::submitLines(ClientId id, Connection &connection) {
    // Stops once maxQueuedLines are in the core; the rest stay in input until a reply frees a
    // slot.
    while (connection.outstanding < limits_.maxQueuedLines) {
        std::optional<std::string> line = connection.input.next();
        if (!line) break;
        connection.lastActivity = SteadyClock::now();
        connection.spoke = true;
        ++connection.outstanding;
        Message message;
        message.expectsReply = isQuery(*line);
        message.text = std::move(*line);
        message.priority = connection.priority;
        const bool query = message.expectsReply;
        core_.submit(id, std::move(message), [this, id, query](const Result &result) {
            std::string text;
            // Every line gets a delivery, empty unless a query reached Done, so outstanding is
            // decremented once per line; a completed query's reply ends in LF.
            if (query && result.outcome == Outcome::Done) text = result.reply + "\n";
            {
                std::lock_guard lock(outboxMutex_);
                outbox_.push_back({id, std::move(text)});
            }
            wake();
        });
    }
    // Checked even when the loop stopped at the queue limit, so an endless line is caught without
    // waiting for replies.
    if (connection.input.overlong()) {
        drop(id, "a line longer than " + std::to_string(limits_.maxLineLength) + " bytes");
    }
}

void RawSocketService::deliver() {
    std::vector<Delivery> delivered;
    {
        std::lock_guard lock(outboxMutex_);
        // The outbox is swapped out so callbacks can keep adding while this batch is handled
        // without the lock.
        delivered.swap(outbox_);
    }
    for (Delivery &delivery : delivered) {
        const auto found = connections_.find(delivery.client);
        if (found == connections_.end()) continue;  // the client left: its reply goes nowhere
        Connection &connection = found->second;
        --connection.outstanding;
        connection.lastActivity = SteadyClock::now();
        connection.output += delivery.text;
        send(found->first, connection);
        // Lines already buffered raise no new POLLIN, so the freed slot is used here; send may
        // have dropped the client, hence the check.
        if (connections_.contains(delivery.client)) submitLines(delivery.client, connection);
    }
}

void RawSocketService::send(ClientId id, Connection &connection) {
    if (connection.output.empty()) return;
    const ssize_t sent = ::send(connection.socket, connection.output.data(), connection.output.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; an error other than EAGAIN or EINTR
    // drops the client.
    if (sent < 0) {
        if (errno != EAGAIN && errno != EINTR) drop(id, "");
        return;
    }
    // A partial send leaves the rest in output for the next POLLOUT.
    connection.output.erase(0, static_cast<std::size_t>(sent));
}

void RawSocketService::drop(ClientId id, const std::string &why) {
    const auto found = connections_.find(id);
    // An unknown id does nothing, so a second drop of the same client is harmless; the core is
    // told last.
    if (found == connections_.end()) return;
    if (!why.empty()) log_.log("client dropped: " + found->second.peer + ": " + why);
    ::close(found->second.socket);
    connections_.erase(found);
    core_.disconnect(id);
}

void RawSocketService::dropIdle(SteadyClock::time_point now) {
    // Ids are collected first because drop erases from the map being iterated.
    std::vector<ClientId> idle;
    for (const auto &[id, connection] : connections_) {
        // Only clients with no lines in the core can time out; one waiting on a slow reply stays.
        if (connection.outstanding == 0 && now - connection.lastActivity >= limits_.idleTimeout) idle.push_back(id);
    }
    for (const ClientId id : idle) {
        drop(id, "silent for " + std::to_string(limits_.idleTimeout.count()) + " s");
    }
}

int RawSocketService::pollTimeout(SteadyClock::time_point now) const {
    auto next = SteadyClock::time_point::max();
    for (const auto &[id, connection] : connections_) {
        // Only clients that can time out set a deadline, matching dropIdle.
        if (connection.outstanding == 0) next = std::min(next, connection.lastActivity + limits_.idleTimeout);
    }
    // With no deadline, poll waits with no limit until a socket or the eventfd wakes it.
    if (next == SteadyClock::time_point::max()) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    // Rounded up so poll does not wake just before the deadline, and capped at 60 s; for example,
    // a 3600 s timeout with 3599.5 s gone gives 500.
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

}  // namespace gateway
