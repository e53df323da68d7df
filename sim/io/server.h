// The single-threaded event loop that serves the chain over TCP (several
// clients at once, each with its own session) and the pseudo-terminal.
#ifndef KORVATEP_SIM_SERVER_H
#define KORVATEP_SIM_SERVER_H

#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "chain.h"
#include "endpoints.h"
#include "options.h"
#include "session.h"
#include "state_file.h"
#include "trace.h"

namespace sim {

class Server {
public:
    Server(Chain &chain, const Options &options, Trace *trace, StateFile *stateFile);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Opens the transports and announces them ("tcp ...", "pty ...").
    bool open(std::ostream &announce, std::string &error);

    // Serves until `stopFd` becomes readable, or standard input (when it is
    // a pipe or socket) closes.
    void run(int stopFd);

private:
    struct Connection {
        int fd = -1;
        bool pty = false;
        bool peerDone = false;  // sent end of file: nothing more to read, replies still go out
        bool broken = false;    // a write failed: nothing more goes out
        std::unique_ptr<Session> session;
        std::deque<std::pair<double, std::string>> delayed;  // replies not yet due
        std::size_t delayedBytes = 0;                        // their size in all
        std::string out;                                     // due, not yet written
    };

    void accept();
    void followLineClients();
    void cleanLine();
    std::unique_ptr<Session> newLineSession();
    void serve(Connection &connection, double now);
    void flush(Connection &connection, double now);
    bool finished(const Connection &connection) const;
    void close(int fd);

    Chain &chain_;
    const Options &options_;
    FaultOptions ptyFaults_;  // a serial line is never closed
    Trace *trace_;
    StateFile *stateFile_;
    Listener listener_;
    PseudoTerminal pty_;
    std::map<int, Connection> connections_;
    int lineClients_ = 0;  // programs that have the pseudo-terminal open
    int nextClient_ = 1;
};

}  // namespace sim

#endif
