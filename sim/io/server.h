// The single-threaded event loop that serves the chain over TCP (several
// clients at once, each with its own session) and the pseudo-terminal,
// which with --baud takes and gives its characters at a serial line's pace.
// It sleeps until a client, a due reply or character, a ramp step or a
// protection delay needs it.
#ifndef KORVATEP_SIM_SERVER_H
#define KORVATEP_SIM_SERVER_H

#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "chain.h"
#include "endpoints.h"
#include "options.h"
#include "session.h"
#include "state_store.h"
#include "trace.h"
#include "uart_line.h"

namespace sim {

class Server {
public:
    // `warnings` take what goes wrong while serving (a state file that
    // cannot be written).
    Server(Chain &chain, const Options &options, Trace *trace, StateStore *stateStore,
           std::function<void(std::string)> warnings);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Opens the transports and announces them ("tcp ...", "pty ...").
    bool open(std::ostream &announce, std::string &error);

    // Serves until `stopFd` becomes readable or, with --exit-on-stdin-eof,
    // standard input ends; says why on `warnings` when it is not a stop.
    void run(int stopFd);

    // Saves the stored settings when they changed. A save that fails queues
    // a device-specific error (-300) for the clients when a client's line
    // caused it, says why on `warnings` once, and is tried again every
    // second until it succeeds. False while the file is not up to date.
    bool saveState(bool afterClientLine);

private:
    struct Connection {
        int fd = -1;
        bool pty = false;
        bool peerDone = false;  // sent end of file: nothing more to read, replies still go out
        bool broken = false;    // a write failed: nothing more goes out
        double lastHeard = 0;   // when it last sent something, or connected
        bool sentLine = false;  // has sent a whole line: a client that talks
        std::unique_ptr<Session> session;
        std::deque<std::pair<double, std::string>> delayed;  // replies not yet due
        std::size_t delayedBytes = 0;                        // their size in all
        std::string out;                                     // due, not yet written
    };

    void accept(double now);
    bool makeRoom(double now);
    void followLineClients();
    void cleanLine();
    std::unique_ptr<Session> newLineSession();
    void serve(Connection &connection, double now);
    bool paceLine(Connection &line);
    bool lineBacklogged() const;
    void flush(Connection &connection, double now);
    const char *closeReason(const Connection &connection, double now) const;
    std::optional<timespec> pollTimeout(double now) const;
    void close(int fd, const char *why = "closed");
    void warn(const std::string &text);

    Chain &chain_;
    const Options &options_;
    FaultOptions ptyFaults_;  // a serial line is never closed
    Trace *trace_;
    StateStore *stateStore_;
    std::function<void(std::string)> warnings_;
    Listener listener_;
    PseudoTerminal pty_;
    // With --baud: the characters from the line's client not yet taken,
    // and the replies' characters not yet through to it.
    std::optional<UartLine> lineIn_;
    std::optional<UartLine> lineOut_;
    std::map<int, Connection> connections_;
    std::size_t tcpClients_ = 0;
    int lineClients_ = 0;  // programs that have the pseudo-terminal open
    int nextClient_ = 1;
    bool saveFailed_ = false;
    double retrySaveAt_ = 0;
};

}  // namespace sim

#endif
