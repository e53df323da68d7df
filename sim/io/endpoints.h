// Opening the simulator's two transports.
#ifndef KORVATEP_SIM_ENDPOINTS_H
#define KORVATEP_SIM_ENDPOINTS_H

#include <string>

namespace sim {

struct Listener {
    int fd = -1;
    std::string host;  // numeric
    int port = 0;      // the one bound, when 0 was asked for
};

// A non-blocking listening TCP socket; false with `error` set on failure.
bool openListener(const std::string &host, int port, Listener &listener, std::string &error);

struct PseudoTerminal {
    int master = -1;
    int slave = -1;  // held open so the line stays up between clients
    int watch = -1;  // inotify of the slave's opens and closes by clients
    std::string path;
};

// A raw-mode pseudo-terminal with a non-blocking master.
bool openPseudoTerminal(PseudoTerminal &pty, std::string &error);

void setNonBlocking(int fd);

}  // namespace sim

#endif
