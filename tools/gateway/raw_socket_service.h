// The raw-socket service: SCPI lines over TCP, as every client of a LAN
// socket instrument speaks them (our driver, pyvisa, netcat). One thread
// polls every connection; each whole line goes to the core as one message,
// and the reply of a query goes back to the client that sent it.
//
// A client's lines wait their turn (also while another client holds the
// device lock); a line that fails (link lost, lock) gets no reply, so the
// client's own time-out fires. Limits keep a hostile client to its share:
// a line longer than the limit drops the client; at most maxQueuedLines of
// its lines wait for the link, after which its socket is no longer read; a
// client silent for idleTimeout, with nothing waiting, is dropped; when maxClients are connected, a
// newcomer takes the place of a client that never sent a line or has been
// silent for a minute (the one silent longest), or is refused.
#ifndef KORVATEP_GATEWAY_RAW_SOCKET_SERVICE_H
#define KORVATEP_GATEWAY_RAW_SOCKET_SERVICE_H

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway_core.h"
#include "gateway_options.h"
#include "line_buffer.h"

namespace gateway {

// A listening socket (owned by the service from then on) and the priority
// of the clients it accepts.
struct Listener {
    int socket = -1;
    Priority priority = Priority::Normal;
};

class RawSocketService {
public:
    RawSocketService(Core &core, EventLog &log, std::vector<Listener> listeners, std::vector<Network> allowed,
                     ClientLimits limits);
    ~RawSocketService();  // drops every client and closes the sockets
    RawSocketService(const RawSocketService &) = delete;
    RawSocketService &operator=(const RawSocketService &) = delete;

private:
    struct Connection {
        int socket = -1;
        Priority priority = Priority::Normal;
        std::string peer;
        LineBuffer input;
        std::string output;           // replies not yet sent
        std::size_t outstanding = 0;  // lines submitted and not yet done
        SteadyClock::time_point lastActivity;  // its last line or reply
        bool spoke = false;                     // has sent a whole line
    };
    struct Delivery {
        ClientId client;
        std::string text;  // the reply line with its LF; empty for none
    };

    void run();
    void accept(const Listener &listener);
    bool makeRoom();
    void receive(ClientId id, Connection &connection);
    void submitLines(ClientId id, Connection &connection);
    void deliver();
    void send(ClientId id, Connection &connection);
    void drop(ClientId id, const std::string &why);
    void dropIdle(SteadyClock::time_point now);
    int pollTimeout(SteadyClock::time_point now) const;
    void wake();

    Core &core_;
    EventLog &log_;
    std::vector<Listener> listeners_;
    const std::vector<Network> allowed_;
    const ClientLimits limits_;
    int wakeFd_ = -1;
    std::map<ClientId, Connection> connections_;  // the poll thread's alone

    std::mutex outboxMutex_;  // completions hand over here
    std::vector<Delivery> outbox_;
    bool stopping_ = false;  // guarded by outboxMutex_ too

    std::thread thread_;
};

}  // namespace gateway

#endif
