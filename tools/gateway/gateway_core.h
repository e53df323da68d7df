// The gateway's core, shared by its services (raw socket, VXI-11): the one
// owner of the downstream link, the fair scheduler of SCPI lines, and the
// device lock table both services obey. Without sockets of its own: a
// service registers each of its clients, submits one message (one SCPI
// line, terminator already removed) at a time per transaction, and gets the
// outcome back through a completion or, blocking, from transact().
//
// Rules a service can rely on:
// - One message is one transaction on the link: written whole, and when it
//   expects a reply, the reply line is read before any other message is
//   written. Its result goes to the client that submitted it and to no other.
// - Messages of one client run in the order submitted. Clients take turns
//   (one message each, round robin); a Background message runs only when no
//   Normal message of any client is ready and the last Normal exchange ended
//   at least CoreSettings::backgroundGap ago, so a client's run of lines
//   (each written as the last reply is read) is never split by one. A
//   Background message that has waited CoreSettings::backgroundPatience
//   needs no gap, only that no Normal message is ready: runs of lines that
//   follow each other closely (a script starting the command-line tool in a
//   loop) never starve it into its client's time-out.
// - While one client holds the device lock, other clients' messages wait for
//   it up to their lockTimeout and then complete with Outcome::Locked. The
//   holder's messages run.
// - A message still waiting at its ioDeadline completes with
//   Outcome::IoTimeout; so does one the link does not answer in time.
// - While the link is down, messages complete at once with Outcome::LinkLost
//   (the link thread reconnects in the background, without a reset).
// - Every submitted message gets exactly one completion. disconnect(client)
//   completes the client's waiting messages and the one on the link with
//   Outcome::ClientGone before it returns, so no completion of that client
//   runs afterwards; the reply of the transaction in flight is still read
//   from the link and thrown away. Its lock is released.
//
// - With CoreSettings::shareWindow set, a measurement query (see
//   isMeasurementQuery) is answered without an exchange with the reply the
//   same query got within that window, as long as no command (a line
//   without a reply) went to the chain in between.
//
// Completions run on the core's threads (or at once, inside submit(), for a
// message that cannot wait: the link is down, the queue is full): they must
// be short and must not call transact() or disconnect() of their own client.
#ifndef KORVATEP_GATEWAY_CORE_H
#define KORVATEP_GATEWAY_CORE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "downstream_link.h"
#include "event_log.h"
#include "lock_log.h"
#include "lock_table.h"

namespace gateway {

using events::EventLog;
using SteadyClock = std::chrono::steady_clock;

enum class Priority { Normal, Background };

struct Message {
    std::string text;       // one SCPI line, without its terminator
    bool expectsReply = false;  // a query (isQuery(text)): one reply line comes back
    SteadyClock::time_point ioDeadline = SteadyClock::time_point::max();
    // How long to wait while another client holds the device lock;
    // zero fails at once, max() waits for as long as the lock is held.
    std::chrono::milliseconds lockTimeout = std::chrono::milliseconds::max();
    Priority priority = Priority::Normal;
};

enum class Outcome {
    Done,        // written (and, for a query, answered: Result::reply)
    Locked,      // another client held the device lock past lockTimeout
    IoTimeout,   // not started by ioDeadline, or the link did not answer in time
    LinkLost,    // the link is down or failed during the transaction
    QueueFull,   // the client already has maxQueuedPerClient messages waiting
    ClientGone,  // the client was disconnected before its message was done
    Stopped,     // the core is shutting down
};

struct Result {
    Outcome outcome = Outcome::Done;
    std::string reply;  // the reply line without its terminator (queries only)
};

using Completion = std::function<void(const Result &)>;

// Whether an SCPI line holds a query, as the chain reads it: one of its
// commands (separated by ';' outside "quoted strings") has a header that
// ends in '?'. "VOLT ?" is no query: the chain answers it with nothing.
bool isQuery(std::string_view line);

// A line that only reads a measurement: one command, its header starting
// with MEAS and ending in '?', no argument ("MEAS1:VOLT?", "MEASURE2:CURRENT?").
bool isMeasurementQuery(std::string_view line);

struct CoreSettings {
    std::size_t maxQueuedPerClient = 64;
    // The longest one exchange on the link may take (--timeout).
    std::chrono::milliseconds linkTimeout{2000};
    // After a Normal exchange the link waits this long before it starts a
    // Background one: longer than a client takes from one reply to its next
    // line, so a run of lines (a program reading a unit) goes on unbroken.
    std::chrono::milliseconds backgroundGap{10};
    // A Background message waiting this long goes at the next moment no
    // Normal message is ready, gap or not: well inside a poller's time-out.
    std::chrono::milliseconds backgroundPatience{500};
    // How long a measurement query's reply also answers the same query of
    // any client (--share-replies); zero: never, each query is sent.
    std::chrono::milliseconds shareWindow{0};
};

class Core {
public:
    // Starts the link thread, which opens the link (reconnecting with back
    // off while it fails) and serves messages.
    Core(std::unique_ptr<DownstreamLink> link, EventLog &log, CoreSettings settings = {});
    ~Core();  // completes whatever is queued with Outcome::Stopped
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    // A new client; `description` names it in the log ("raw 127.0.0.1:40312").
    ClientId connect(std::string description);
    // Forgets the client (see above). Returns whether it held the device
    // lock, which is released (and logged as broken).
    bool disconnect(ClientId client);

    void submit(ClientId client, Message message, Completion done);
    Result transact(ClientId client, Message message);  // blocks until done

    // The device lock (see LockTable), logged as taken and released.
    // Waiting for it never holds up other clients' traffic.
    LockTable::Taken lock(ClientId client, std::chrono::milliseconds timeout);
    bool unlock(ClientId client);
    std::optional<ClientId> lockHolder() const;

    LinkState linkState() const;
    // Adds an observer, called on the core's link thread at every change of the
    // link state. Add observers before submitting anything.
    void onLinkStateChange(std::function<void(LinkState)> observer);

private:
    struct Pending {
        Message message;
        Completion done;
        SteadyClock::time_point lockWaitEnds;
        SteadyClock::time_point submitted;
    };
    struct Client {
        std::string description;
        std::deque<Pending> pending;
        LockLog lockLog;
    };
    struct Taken {
        ClientId client;
        Pending pending;
    };

    void run();
    void expireLate();
    void serve(Taken next, std::unique_lock<std::mutex> &lock);
    std::optional<Taken> takeNext(SteadyClock::time_point now);
    std::optional<Taken> takeExpired(SteadyClock::time_point now, Outcome &why);
    std::optional<Taken> takeAny();
    SteadyClock::time_point nextDeadline() const;
    SteadyClock::time_point backgroundMayStart(const Pending &pending) const;
    SteadyClock::time_point nextBackgroundStart(SteadyClock::time_point now) const;
    std::optional<std::string> sharedReply(const Message &message, SteadyClock::time_point now) const;
    void rememberForSharing(const Message &message, const Result &result);
    void finish(ClientId client, Completion done, Result result, std::unique_lock<std::mutex> &lock);
    void setLinkState(LinkState state, std::unique_lock<std::mutex> &lock);

    std::unique_ptr<DownstreamLink> link_;
    EventLog &log_;
    const CoreSettings settings_;
    LockTable locks_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;        // the link thread's
    std::condition_variable expiryWake_;  // the expiry thread's
    std::condition_variable completionDone_;
    std::map<ClientId, Client> clients_;
    ClientId nextClient_ = 1;
    ClientId lastServed_ = 0;
    SteadyClock::time_point normalEnded_{};  // when the last Normal exchange ended
    struct Measured {
        std::string query, reply;
        SteadyClock::time_point at;
    };
    std::optional<Measured> lastMeasured_;  // with shareWindow set
    std::optional<ClientId> inFlight_;  // whose transaction is on the link
    Completion inFlightDone_;           // its completion, unless disconnect() took it
    std::multiset<ClientId> completing_;  // whose completions run now
    LinkState linkState_ = LinkState::Connecting;
    std::vector<std::function<void(LinkState)>> linkObservers_;
    bool stopping_ = false;
    std::thread linkThread_;
    std::thread expiryThread_;  // ends waits that run out while the link is busy
};

}  // namespace gateway

#endif
