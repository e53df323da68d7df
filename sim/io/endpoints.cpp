/*
 * Opens the simulator's TCP listener and pseudo-terminal through POSIX calls; each returns false
 * with a message on failure and leaves its output struct untouched then. The listener tries each
 * resolved address in turn and keeps the first that binds.
 */
#include "endpoints.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

// F_SETFD replaces the descriptor flags, leaving close-on-exec as the only one.
void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool openListener(const std::string &host, int port, Listener &listener, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service-name lookup is made.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    // Set beforehand for when no address binds; each failed bind or listen appends its errno text.
    error = "cannot listen on " + host + ":" + service;
    for (addrinfo *a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // SO_REUSEADDR lets a restart bind the port while old connections linger in TIME_WAIT.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
            error += std::string(": ") + std::strerror(errno);
            ::close(fd);
            continue;
        }
        // Reads back the address actually bound, so asking for port 0 reports the port the kernel
        // chose, in numeric form.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
        char numericHost[NI_MAXHOST];
        char numericPort[NI_MAXSERV];
        ::getnameinfo(reinterpret_cast<sockaddr *>(&bound), length, numericHost, sizeof numericHost, numericPort,
                      sizeof numericPort, NI_NUMERICHOST | NI_NUMERICSERV);
        setNonBlocking(fd);
        listener = Listener{fd, numericHost, std::atoi(numericPort)};
        ::freeaddrinfo(found);
        return true;
    }
    ::freeaddrinfo(found);
    return false;
}

bool openPseudoTerminal(PseudoTerminal &pty, std::string &error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char path[128];
    // Each failure closes what was opened so far before returning.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, path, sizeof path) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) ::close(master);
        return false;
    }
    // The simulator opens the slave itself, which also gives it a descriptor to set raw mode on.
    const int slave = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        ::close(master);
        if (slave >= 0) ::close(slave);
        return false;
    }
    ::cfmakeraw(&mode);  // no echo and no CR/LF translation: bytes pass as sent
    ::cfsetspeed(&mode, B19200);
    ::tcsetattr(slave, TCSANOW, &mode);
    setNonBlocking(master);
    // Watches the slave's path for opens and closes; when inotify_init1 fails the watch stays -1
    // and the line is used without it.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && ::inotify_add_watch(watch, path, IN_OPEN | IN_CLOSE) < 0) {
        ::close(watch);
        pty = PseudoTerminal{master, slave, -1, path};
        return true;  // the line works all the same, only without the clean-up between clients
    }
    pty = PseudoTerminal{master, slave, watch, path};
    return true;
}

}  // namespace sim
