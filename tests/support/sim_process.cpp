/*
 * Runs the simulator on a loopback port that the system picks and reads back the address it
 * reports on standard output. A "tcp <host> <port>" line sets port_, a "pty <path>" line sets
 * ptyPath_, and "ready" ends the wait. If the output ends or 10 s pass before "ready", the child
 * is stopped and port_ goes back to 0, which is what started() checks. command opens a connection
 * of its own for each line; for a line that is not a query it waits until the simulator closes it,
 * so successive commands run in order.
 */
#include "sim_process.h"

#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr auto readyTimeout = std::chrono::seconds(10);
constexpr auto replyTimeout = std::chrono::seconds(5);

}  // namespace

// Port 0 lets the system choose a free port; the real number comes back in the "tcp" line.
SimProcess::SimProcess(std::vector<std::string> extraArgs, bool withPty, int stderrFd) {
    std::vector<std::string> argv{KORVATEP_SIM_PATH, "--listen", "127.0.0.1:0"};
    if (withPty) argv.push_back("--pty");
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    if (!child_.start(argv, stderrFd)) return;
    const auto deadline = ChildProcess::Clock::now() + readyTimeout;
    std::string line;
    while (child_.readLine(line, deadline)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "tcp") {
            std::string host;
            words >> host >> port_;
        } else if (kind == "pty") {
            words >> ptyPath_;
        } else if (kind == "ready") {
            return;
        }
    }
    // Reached at end of output or at the deadline; an address reported without "ready" still
    // counts as a failure.
    stop();  // it never became ready
}

SimProcess::~SimProcess() { stop(); }

bool SimProcess::started() const { return child_.running() && port_ > 0; }

int SimProcess::port() const { return port_; }

std::string SimProcess::ptyPath() const { return ptyPath_; }

std::string SimProcess::tcpResource() const { return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

std::string SimProcess::ptyResource() const { return "ASRL" + ptyPath_ + "::INSTR"; }

// Gives an empty string if socket or connect fails, if send takes less than the whole line, or if
// no reply line arrives within 5 s; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
std::string SimProcess::command(const std::string &line) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    const std::string message = line + "\n";
    const auto deadline = ChildProcess::Clock::now() + replyTimeout;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) {
        LineReader replies(fd);
        // Only lines ending in '?' read a reply, and only its first line is kept.
        if (!line.empty() && line.back() == '?') {
            replies.next(reply, deadline);
        } else {
            // The simulator closes once it has run the line: waiting for that
            // keeps this command ahead of the next one on another connection.
            ::shutdown(fd, SHUT_WR);
            std::string ignored;
            // Lines written back are discarded; the loop ends when the simulator closes the
            // connection or the deadline passes.
            while (replies.next(ignored, deadline)) {
            }
        }
    }
    ::close(fd);
    return reply;
}

// The stop must show in waitpid within 5 s.
bool SimProcess::pause() { return child_.pause(ChildProcess::Clock::now() + std::chrono::seconds(5)); }

void SimProcess::resume() { child_.resume(); }

void SimProcess::stop() {
    child_.stop();
    // Zeroed so that started() turns false and command no longer has a valid port.
    port_ = 0;
}
