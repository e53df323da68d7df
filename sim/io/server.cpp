#include "server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iostream>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr std::size_t mostClients = 64;
constexpr std::size_t mostUnsentBytes = 1 << 20;  // a client that never reads is dropped
constexpr int tickMs = 20;                        // protections and ramps advance at least this often

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool stdinIsPipeOrSocket()
{
    struct stat info{};
    return ::fstat(STDIN_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

}  // namespace

Server::Server(Chain &chain, const Options &options, Trace *trace, StateFile *stateFile)
    : chain_(chain), options_(options), ptyFaults_(options.faults), trace_(trace), stateFile_(stateFile)
{
    ptyFaults_.closeAfter = 0;
}

Server::~Server()
{
    while (!connections_.empty()) close(connections_.begin()->first);
    if (listener_.fd >= 0) ::close(listener_.fd);
    if (pty_.slave >= 0) ::close(pty_.slave);
    if (pty_.watch >= 0) ::close(pty_.watch);
}

bool Server::open(std::ostream &announce, std::string &error)
{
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

void Server::run(int stopFd)
{
    const bool watchStdin = stdinIsPipeOrSocket();
    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({watchStdin ? STDIN_FILENO : -1, POLLIN, 0});
        fds.push_back({listener_.fd, POLLIN, 0});
        double nextDue = secondsNow() + tickMs / 1000.0;
        for (const auto &[fd, connection] : connections_) {
            short events = connection.session->closeRequested() || connection.peerDone ? 0 : POLLIN;
            if (!connection.out.empty()) events |= POLLOUT;
            fds.push_back({events ? fd : -1, events, 0});
            if (!connection.delayed.empty()) nextDue = std::min(nextDue, connection.delayed.front().first);
        }
        const int timeoutMs = std::max(0, static_cast<int>(std::ceil((nextDue - secondsNow()) * 1000.0)));
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            std::cerr << "korvatep-sim: poll failed\n";
            return;
        }
        if (fds[0].revents) return;
        if (fds[1].revents) {
            char discard[256];
            const ssize_t n = ::read(STDIN_FILENO, discard, sizeof discard);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
        if (fds[2].revents & POLLIN) accept();
        if (pty_.watch >= 0) followLineClients();  // always: an open may have come after poll looked
        const double now = secondsNow();
        bool received = false;
        for (std::size_t i = 3; i < fds.size(); ++i) {
            const auto found = connections_.find(fds[i].fd);
            if (found == connections_.end()) continue;
            Connection &connection = found->second;
            if (fds[i].revents & POLLERR) connection.broken = true;
            if (fds[i].revents & (POLLIN | POLLHUP)) {
                serve(connection, now);
                received = true;
            }
        }
        chain_.update();
        if (received && stateFile_) stateFile_->save(chain_, std::cerr);
        std::vector<int> done;
        for (auto &[fd, connection] : connections_) {
            flush(connection, secondsNow());
            if (finished(connection)) done.push_back(fd);
        }
        for (int fd : done) close(fd);
    }
}

// A pseudo-terminal that the simulator keeps open keeps what a client left
// on it: unread replies, a half-sent line, and the exclusive-open flag a VISA
// library sets, which would lock every later client out. A real serial port
// forgets them when it is closed, so the line is cleaned when the last
// client closes it and again when the next one opens it.
void Server::followLineClients()
{
    alignas(inotify_event) char events[4096];
    ssize_t length;
    while ((length = ::read(pty_.watch, events, sizeof events)) > 0) {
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
}

void Server::cleanLine()
{
    ::tcflush(pty_.slave, TCIFLUSH);
    ::ioctl(pty_.slave, TIOCNXCL);
    Connection &line = connections_[pty_.master];
    line.delayed.clear();
    line.delayedBytes = 0;
    line.out.clear();
    line.session = newLineSession();
}

std::unique_ptr<Session> Server::newLineSession()
{
    return std::make_unique<Session>(chain_, ptyFaults_, "\r", trace_, "pty");
}

void Server::accept()
{
    while (true) {
        const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (connections_.size() >= mostClients) {
            ::close(fd);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Connection &connection = connections_[fd];
        connection.fd = fd;
        connection.session =
            std::make_unique<Session>(chain_, options_.faults, "\n", trace_, "tcp#" + std::to_string(nextClient_++));
        if (trace_) trace_->note(connection.session->name(), "connected");
    }
}

// One read per turn of the loop: a client that writes without pause gets its
// turn like the others instead of holding the loop, and its unread replies
// reach the bound that drops it.
void Server::serve(Connection &connection, double now)
{
    char buffer[4096];
    ssize_t n;
    do {
        n = ::read(connection.fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        if (!connection.pty) connection.peerDone = true;  // a pty has just no client on the line now
        return;
    }
    const double due = now + options_.faults.delayMs / 1000.0;
    for (std::string &reply : connection.session->receive(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        connection.delayedBytes += reply.size();
        connection.delayed.emplace_back(due, std::move(reply));
    }
}

void Server::flush(Connection &connection, double now)
{
    while (!connection.delayed.empty() && connection.delayed.front().first <= now) {
        connection.out += connection.delayed.front().second;
        connection.delayedBytes -= connection.delayed.front().second.size();
        connection.delayed.pop_front();
    }
    while (!connection.out.empty() && !connection.broken) {
        const ssize_t n = connection.pty ? ::write(connection.fd, connection.out.data(), connection.out.size())
                                         : ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) connection.broken = !connection.pty;
        if (n <= 0) break;
        connection.out.erase(0, static_cast<std::size_t>(n));
    }
    if (connection.pty && connection.out.size() > mostUnsentBytes) connection.out.clear();  // nobody reads the line
}

bool Server::finished(const Connection &connection) const
{
    if (connection.pty) return false;
    if (connection.broken || connection.out.size() + connection.delayedBytes > mostUnsentBytes) return true;
    const bool allSent = connection.out.empty() && connection.delayed.empty();
    return allSent && (connection.peerDone || connection.session->closeRequested());
}

void Server::close(int key)
{
    const auto found = connections_.find(key);
    if (found == connections_.end()) return;
    Connection &connection = found->second;
    if (trace_) trace_->note(connection.session->name(), "closed");
    ::close(connection.fd);
    connections_.erase(found);
}

}  // namespace sim
