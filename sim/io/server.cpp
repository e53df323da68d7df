#include "server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr std::size_t mostClients = 64;
constexpr std::size_t mostUnsentBytes = 1 << 20;  // a client that never reads is dropped
constexpr double saveRetrySeconds = 1.0;
// A client silent this long may give its place to a new one.
constexpr double staleSeconds = 60.0;
// A paced line reads no more from its client while this much waits to be
// taken or to go out, as a device's full buffers hold the sender back.
constexpr std::size_t mostPacedBytes = 1 << 16;

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Server::Server(Chain &chain, const Options &options, Trace *trace, StateStore *stateStore,
               std::function<void(std::string)> warnings)
    : chain_(chain),
      options_(options),
      ptyFaults_(options.faults),
      trace_(trace),
      stateStore_(stateStore),
      warnings_(std::move(warnings)) {
    ptyFaults_.closeAfter = 0;
    if (options.baud > 0) {
        lineIn_.emplace(options.baud);
        lineOut_.emplace(options.baud);
    }
}

Server::~Server() {
    while (!connections_.empty()) close(connections_.begin()->first);
    if (listener_.fd >= 0) ::close(listener_.fd);
    if (pty_.slave >= 0) ::close(pty_.slave);
    if (pty_.watch >= 0) ::close(pty_.watch);
}

bool Server::open(std::ostream &announce, std::string &error) {
    if (!openListener(options_.host, options_.port, listener_, error)) return false;
    announce << "tcp " << listener_.host << " " << listener_.port << std::endl;
    if (options_.pty) {
        if (!openPseudoTerminal(pty_, error)) return false;
        Connection &line = connections_[pty_.master];
        line.fd = pty_.master;
        line.pty = true;
        line.session = newLineSession();
        announce << "pty " << pty_.path << std::endl;
    }
    return true;
}

void Server::run(int stopFd) {
    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({options_.exitOnStdinEof ? STDIN_FILENO : -1, POLLIN, 0});
        fds.push_back({listener_.fd, POLLIN, 0});
        for (const auto &[fd, connection] : connections_) {
            const bool holdInput = connection.session->closeRequested() || connection.peerDone ||
                                   (connection.pty && lineBacklogged());
            short events = holdInput ? 0 : POLLIN;
            if (!connection.out.empty()) events |= POLLOUT;
            fds.push_back({events ? fd : -1, events, 0});
        }
        // Last, so that poll looks at it after the line: a client's bytes on
        // the line are then never seen before the open that preceded them.
        fds.push_back({pty_.watch, POLLIN, 0});
        const std::optional<timespec> timeout = pollTimeout(secondsNow());
        if (::ppoll(fds.data(), fds.size(), timeout ? &*timeout : nullptr, nullptr) < 0 && errno != EINTR) {
            warn("korvatep-sim: ending: poll failed\n");
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents) {
            char discard[256];
            const ssize_t n = (fds[1].revents & POLLNVAL) ? 0 : ::read(STDIN_FILENO, discard, sizeof discard);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                warn("korvatep-sim: ending: standard input ended (--exit-on-stdin-eof)\n");
                return;
            }
        }
        if (fds.back().revents) followLineClients();
        const double now = secondsNow();
        if (fds[2].revents & POLLIN) accept(now);
        bool received = false;
        for (std::size_t i = 3; i + 1 < fds.size(); ++i) {
            const auto found = connections_.find(fds[i].fd);
            if (found == connections_.end()) continue;
            Connection &connection = found->second;
            if (fds[i].revents & POLLERR) connection.broken = true;
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                serve(connection, now);
                received = true;
            }
        }
        if (lineIn_ && paceLine(connections_[pty_.master])) received = true;
        chain_.update();
        if (received || (saveFailed_ && secondsNow() >= retrySaveAt_)) saveState(received);
        std::vector<std::pair<int, const char *>> done;
        for (auto &[fd, connection] : connections_) {
            flush(connection, now);
            if (const char *why = closeReason(connection, now)) done.emplace_back(fd, why);
        }
        for (const auto &[fd, why] : done) close(fd, why);
    }
}

bool Server::saveState(bool afterClientLine) {
    if (!stateStore_) return true;
    std::string error;
    if (stateStore_->save(chain_, error)) {
        if (saveFailed_) warn("korvatep-sim: the state file " + stateStore_->file() + " is saved again\n");
        saveFailed_ = false;
        return true;
    }
    if (afterClientLine) chain_.report(ScpiError::StateNotSaved, 0);
    if (!saveFailed_) warn("korvatep-sim: " + error + "; trying again every second\n");
    saveFailed_ = true;
    retrySaveAt_ = secondsNow() + saveRetrySeconds;
    return false;
}

// Until the earliest of: a delayed reply falling due, a ramp step or a
// protection delay, a silent client's time-out, another try at saving the
// state. Forever (nothing) when none is pending. To the microsecond: at
// 19200 baud a paced line's characters fall due half a millisecond apart,
// and a wait rounded up to whole milliseconds gave a reply's last character
// up to two character times late.
std::optional<timespec> Server::pollTimeout(double now) const {
    std::optional<double> due;
    const auto consider = [&](double at) { due = std::min(due.value_or(at), at); };
    if (saveFailed_) consider(retrySaveAt_);
    if (const auto chainDue = chain_.secondsUntilUpdateDue()) consider(now + *chainDue);
    for (const std::optional<UartLine> *line : {&lineIn_, &lineOut_}) {
        if (const auto at = *line ? (*line)->nextAt() : std::nullopt) consider(*at);
    }
    for (const auto &[fd, connection] : connections_) {
        if (!connection.delayed.empty()) consider(connection.delayed.front().first);
        if (!connection.pty && options_.idleTimeoutSeconds > 0)
            consider(connection.lastHeard + options_.idleTimeoutSeconds);
    }
    if (!due) return std::nullopt;
    const double microseconds = std::clamp(std::ceil((*due - now) * 1e6), 0.0, static_cast<double>(INT_MAX) * 1e6);
    const auto whole = std::chrono::microseconds(static_cast<std::int64_t>(microseconds));
    const auto seconds = std::chrono::floor<std::chrono::seconds>(whole);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>(std::chrono::nanoseconds(whole - seconds).count())};
}

// A pseudo-terminal that the simulator keeps open keeps what a client left
// on it: unread replies, a half-sent line, and the exclusive-open flag a VISA
// library sets, which would lock every later client out. A real serial port
// forgets them when it is closed, so the line is cleaned when the last
// client closes it and again when the next one opens it.
void Server::followLineClients() {
    alignas(inotify_event) char events[4096];
    const ssize_t length = ::read(pty_.watch, events, sizeof events);
    for (ssize_t at = 0; at < length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_OPEN) {
            if (lineClients_++ == 0) cleanLine();
        } else if ((event->mask & IN_CLOSE) && lineClients_ > 0 && --lineClients_ == 0) {
            cleanLine();
        }
    }
}

void Server::cleanLine() {
    ::tcflush(pty_.slave, TCIFLUSH);
    ::ioctl(pty_.slave, TIOCNXCL);
    Connection &line = connections_[pty_.master];
    line.delayed.clear();
    line.delayedBytes = 0;
    line.out.clear();
    line.session = newLineSession();
    if (lineIn_) {
        lineIn_->clear();
        lineOut_->clear();
    }
}

std::unique_ptr<Session> Server::newLineSession() {
    return std::make_unique<Session>(chain_, ptyFaults_, "\r", trace_, "pty");
}

// One connection per turn: poll reports a further one at once, and no
// accept is made that can only fail.
void Server::accept(double now) {
    const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (tcpClients_ >= mostClients && !makeRoom(now)) {
        ::close(fd);  // every place is held by a client that talks
        if (trace_) trace_->note("tcp", "refused: all client places are in use");
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection &connection = connections_[fd];
    connection.fd = fd;
    connection.lastHeard = now;
    connection.session =
        std::make_unique<Session>(chain_, options_.faults, "\n", trace_, "tcp#" + std::to_string(nextClient_++));
    ++tcpClients_;
    if (trace_) trace_->note(connection.session->name(), "connected");
}

// All client places are taken. A client that has never sent a whole line,
// or has been silent for a minute, gives up its place (the one silent
// longest), so that clients that connect and say nothing never lock others
// out; a client that talks keeps its place however often others connect.
// False when no client may give up its place: the new one is refused.
bool Server::makeRoom(double now) {
    const Connection *quietest = nullptr;
    for (const auto &[fd, connection] : connections_) {
        const bool mayGo = !connection.sentLine || now - connection.lastHeard >= staleSeconds;
        if (!connection.pty && mayGo && (!quietest || connection.lastHeard < quietest->lastHeard))
            quietest = &connection;
    }
    if (!quietest) return false;
    close(quietest->fd, "closed to make room for a new client");
    return true;
}

// One read per turn of the loop: a client that writes without pause gets its
// turn like the others instead of holding the loop, and its unread replies
// reach the bound that drops it.
void Server::serve(Connection &connection, double now) {
    char buffer[16384];
    ssize_t n;
    do {
        n = ::read(connection.fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        if (!connection.pty) connection.peerDone = true;  // a pty has just no client on the line now
        return;
    }
    connection.lastHeard = now;
    if (connection.pty && lineIn_) {  // taken character by character as they fall due
        lineIn_->queue(std::string_view(buffer, static_cast<std::size_t>(n)), now);
        return;
    }
    if (std::memchr(buffer, '\n', static_cast<std::size_t>(n))) connection.sentLine = true;
    const double due = now + static_cast<double>(options_.faults.delayMs) / 1000.0;
    for (std::string &reply : connection.session->receive(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        if (options_.faults.delayMs == 0) {
            connection.out += reply;
            continue;
        }
        connection.delayedBytes += reply.size();
        connection.delayed.emplace_back(due, std::move(reply));
    }
}

// The line's characters due by now: each command character taken at the
// end of its time on the line, a reply going out from the moment the
// character that ended its line was taken (later by the fault delay, and by
// the slave link's relay for a unit beyond the first).
// True when characters were taken.
bool Server::paceLine(Connection &line) {
    const double now = secondsNow();
    const double delay = static_cast<double>(ptyFaults_.delayMs) / 1000.0;
    bool took = false;
    while (const auto taken = lineIn_->takeDue(now)) {
        took = true;
        for (std::string &reply : line.session->receive(std::string_view(&taken->byte, 1))) {
            const double relay = line.session->lastReplyRelayed() ? slaveLinkRelaySeconds(chain_) : 0.0;
            lineOut_->queue(reply, taken->at + delay + relay);
        }
    }
    while (const auto through = lineOut_->takeDue(now)) line.out += through->byte;
    return took;
}

bool Server::lineBacklogged() const {
    return lineIn_ && lineIn_->queued() + lineOut_->queued() > mostPacedBytes;
}

void Server::flush(Connection &connection, double now) {
    while (!connection.delayed.empty() && connection.delayed.front().first <= now) {
        connection.out += connection.delayed.front().second;
        connection.delayedBytes -= connection.delayed.front().second.size();
        connection.delayed.pop_front();
    }
    while (!connection.out.empty() && !connection.broken) {
        const ssize_t n = connection.pty
                              ? ::write(connection.fd, connection.out.data(), connection.out.size())
                              : ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) connection.broken = !connection.pty;
        if (n <= 0) break;
        connection.out.erase(0, static_cast<std::size_t>(n));
    }
    if (connection.pty && connection.out.size() > mostUnsentBytes) connection.out.clear();  // nobody reads the line
}

// Why the connection is to be closed now; null while it stays.
const char *Server::closeReason(const Connection &connection, double now) const {
    if (connection.pty) return nullptr;
    if (connection.broken) return "closed: a write failed";
    if (connection.out.size() + connection.delayedBytes > mostUnsentBytes)
        return "closed: it does not read its replies";
    if (options_.idleTimeoutSeconds > 0 && now - connection.lastHeard >= options_.idleTimeoutSeconds)
        return "closed: silent for the idle time-out";
    const bool allSent = connection.out.empty() && connection.delayed.empty();
    return allSent && (connection.peerDone || connection.session->closeRequested()) ? "closed" : nullptr;
}

void Server::close(int key, const char *why) {
    const auto found = connections_.find(key);
    if (found == connections_.end()) return;
    Connection &connection = found->second;
    if (trace_) trace_->note(connection.session->name(), why);
    if (!connection.pty) --tcpClients_;
    ::close(connection.fd);
    connections_.erase(found);
}

void Server::warn(const std::string &text) {
    if (warnings_) warnings_(text);
}

}  // namespace sim
