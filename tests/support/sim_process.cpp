#include "sim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto readyTimeout = std::chrono::seconds(10);
constexpr auto termGrace = std::chrono::seconds(3);
constexpr auto replyTimeout = std::chrono::seconds(5);

int millisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads up to and including '\n' into `line`, bounded by the deadline.
bool readLine(int fd, std::string &line, Clock::time_point deadline)
{
    line.clear();
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, millisLeft(deadline)) <= 0) return false;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

bool waitForExit(pid_t pid, Clock::time_point deadline)
{
    while (true) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= deadline) return false;
        ::usleep(10000);
    }
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> extraArgs, bool withPty)
{
    std::vector<std::string> args{KORVATEP_SIM_PATH, "--listen", "127.0.0.1:0"};
    if (withPty) args.push_back("--pty");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The simulator dies with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    stdinFd_ = toChild[1];
    stdoutFd_ = fromChild[0];
    if (pid_ < 0) {
        stop();
        return;
    }
    const auto deadline = Clock::now() + readyTimeout;
    std::string line;
    while (readLine(stdoutFd_, line, deadline)) {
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
    stop();  // never became ready
}

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::started() const
{
    return pid_ > 0 && port_ > 0;
}

int SimProcess::port() const
{
    return port_;
}

std::string SimProcess::ptyPath() const
{
    return ptyPath_;
}

std::string SimProcess::tcpResource() const
{
    return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET";
}

std::string SimProcess::ptyResource() const
{
    return "ASRL" + ptyPath_ + "::INSTR";
}

std::string SimProcess::command(const std::string &line)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    const std::string message = line + "\n";
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size()) &&
        !line.empty() && line.back() == '?') {
        readLine(fd, reply, Clock::now() + replyTimeout);
        if (!reply.empty() && reply.back() == '\r') reply.pop_back();
    }
    ::close(fd);
    return reply;
}

void SimProcess::stop()
{
    if (stdinFd_ >= 0) ::close(stdinFd_);
    stdinFd_ = -1;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!waitForExit(pid_, Clock::now() + termGrace)) {
            ::kill(pid_, SIGKILL);
            waitForExit(pid_, Clock::now() + termGrace);
        }
    }
    pid_ = -1;
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    stdoutFd_ = -1;
}
