// Starts the instrument simulator as a child process for a test, on loopback,
// and stops it when the object goes away. Bounded in time throughout.
#ifndef QARNEL_SIM_PROCESS_H
#define QARNEL_SIM_PROCESS_H

#include <string>
#include <vector>

#include "child_process.h"

class SimProcess {
public:
    // Runs korvatep-sim --listen 127.0.0.1:0 [--pty] plus `extraArgs`, its
    // standard error on `stderrFd` when one is given, and waits (at most
    // 10 s) until it reports it is ready.
    explicit SimProcess(std::vector<std::string> extraArgs = {}, bool withPty = false, int stderrFd = -1);
    ~SimProcess();  // SIGTERM, then SIGKILL if it has not ended within 3 s
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool started() const;
    pid_t pid() const { return child_.pid(); }
    int port() const;
    std::string ptyPath() const;
    std::string tcpResource() const;  // "TCPIP::127.0.0.1::<port>::SOCKET"
    std::string ptyResource() const;  // "ASRL<pty path>::INSTR"

    // Sends one command line over a connection of its own; for a line that
    // ends in '?' it returns the reply without its line terminator. It
    // returns once the simulator has run the line (at most 5 s).
    std::string command(const std::string &line);

    // SIGSTOP (returns once it has stopped, false if it did not within 5 s)
    // and SIGCONT: an instrument that stalls and then goes on.
    bool pause();
    void resume();

    void stop();

private:
    ChildProcess child_;
    int port_ = 0;
    std::string ptyPath_;
};

#endif
