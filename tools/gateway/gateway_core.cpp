/*
 * Schedules SCPI lines on two threads that share one mutex. The link thread opens the link, picks
 * the next message and runs the exchange with the mutex released. The expiry thread completes
 * messages whose I/O deadline or lock wait runs out while they sit in the queues. Service threads
 * add clients and messages under the same mutex and wake the link thread. Every completion goes
 * through finish(), which marks its client in completing_ so disconnect() can wait it out; the
 * completion on the link is parked in inFlightDone_, where disconnect() may take it first.
 */
#include "gateway_core.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <future>
#include <utility>

#include "reconnect_delay.h"

namespace gateway {

namespace {

// A lock wait that cannot overflow the clock: waits longer than a year are
// taken as "for as long as the lock is held".
SteadyClock::time_point lockWaitEnd(SteadyClock::time_point now, std::chrono::milliseconds timeout) {
    // A threshold of one year keeps now + timeout inside the clock's range. The Message default,
    // milliseconds::max(), lands here and yields max(), which never counts as a passed lock wait.
    constexpr auto forever = std::chrono::hours(24 * 365);
    return timeout >= forever ? SteadyClock::time_point::max() : now + timeout;
}

Outcome outcomeOf(LinkResult result) {
    switch (result) {
    case LinkResult::Done:
        return Outcome::Done;
    case LinkResult::TimedOut:
        return Outcome::IoTimeout;
    case LinkResult::Lost:
        break;
    }
    return Outcome::LinkLost;
}

}  // namespace

// Scans the line once, with a ';' sentinel past its end so the last command is checked like the
// others. In "VOLT ?" the header takes V, O, L, T and the blank ends it, so the '?' falls outside;
// at the sentinel last is 'T' and the result is false. In "MEAS:VOLT?;VOLT 5" the first ';' sees
// '?' and returns true.
bool isQuery(std::string_view line) {
    bool quoted = false;
    bool inHeader = true;   // the header runs from the command's first visible byte to a blank
    bool headerStarted = false;
    char last = 0;          // the header's last byte
    for (std::size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ';';
        if (quoted) {
            // Inside a string every byte but the closing quote is skipped, ';' and '?' included. A
            // quote left open swallows the sentinel, so its command never counts as a query.
            quoted = c != '"';
            continue;
        }
        if (c == ';') {
            if (last == '?') return true;
            inHeader = true;
            headerStarted = false;
            last = 0;
        } else if (c == '"') {
            quoted = true;
            inHeader = false;
        } else if (c == ' ' || c == '\t') {
            if (headerStarted) inHeader = false;
        } else if (inHeader) {
            headerStarted = true;
            last = c;
        }
    }
    return false;
}

// Trims blanks at both ends and one leading ':', then matches MEAS case-insensitively. "
// :meas1:volt? " passes, "MEAS:VOLT 1?" fails on its inner blank, and "MEAS:VOLT?;*OPC?" fails on
// its ';'.
bool isMeasurementQuery(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t");
    if (first == std::string_view::npos) return false;
    std::string_view header = line.substr(first, last - first + 1);
    if (header.starts_with(':')) header.remove_prefix(1);
    const auto isMeas = [](std::string_view text) {
        return text.size() >= 4 && std::equal(text.begin(), text.begin() + 4, "MEAS", [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) == b;
               });
    };
    return isMeas(header) && header.ends_with('?') && header.find_first_of(" \t;\"'") == std::string_view::npos;
}

Core::Core(std::unique_ptr<DownstreamLink> link, EventLog &log, CoreSettings settings)
    : link_(std::move(link)), log_(log), settings_(settings) {
    // A release can make queue heads servable and ends lock waits, so both threads are woken.
    locks_.onRelease([this] {
        { std::lock_guard lock(mutex_); }  // a waiter between its check and its wait sees the release
        wake_.notify_all();
        expiryWake_.notify_all();
    });
    linkThread_ = std::thread([this] { run(); });
    expiryThread_ = std::thread([this] { expireLate(); });
}

// Sets stopping_ under the mutex so neither thread misses it between its check and its wait.
// join() also waits for an open or exchange already under way; run() then completes what is queued
// with Stopped and closes the link.
Core::~Core() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    expiryWake_.notify_all();
    linkThread_.join();
    expiryThread_.join();
}

ClientId Core::connect(std::string description) {
    std::unique_lock lock(mutex_);
    const ClientId client = nextClient_++;
    log_.log("client connected: " + description);
    clients_.emplace(client, Client{std::move(description), {}, {}});
    return client;
}

bool Core::disconnect(ClientId client) {
    std::vector<Completion> dropped;
    std::string description;
    {
        std::unique_lock lock(mutex_);
        // Waits out any completion of this client running on a core thread. Every completion is
        // taken from clients_ or inFlightDone_ under the mutex, so once the node is extracted in
        // this same hold, no new one can start.
        completionDone_.wait(lock, [&] { return !completing_.contains(client); });
        auto node = clients_.extract(client);
        if (node.empty()) return false;
        description = std::move(node.mapped().description);
        for (Pending &pending : node.mapped().pending) dropped.push_back(std::move(pending.done));
        // With inFlightDone_ taken, serve() has nothing to call when its exchange returns, and the
        // late reply is dropped.
        if (inFlight_ == client && inFlightDone_) dropped.push_back(std::exchange(inFlightDone_, nullptr));
    }
    for (Completion &done : dropped) done(Result{Outcome::ClientGone, {}});
    const bool heldLock = locks_.clientGone(client);
    log_.log((heldLock ? "lock broken, its holder left: " : "client left: ") + description);
    return heldLock;
}

// Refusals are checked in this order, so a stopping core answers Stopped even for an unknown
// client. A Connecting link still queues. A refused message completes on the caller's thread,
// after the mutex is dropped.
void Core::submit(ClientId client, Message message, Completion done) {
    std::unique_lock lock(mutex_);
    const auto found = clients_.find(client);
    Outcome refusal = Outcome::Done;
    if (stopping_) {
        refusal = Outcome::Stopped;
    } else if (found == clients_.end()) {
        refusal = Outcome::ClientGone;
    } else if (linkState_ == LinkState::Down) {
        refusal = Outcome::LinkLost;
    } else if (found->second.pending.size() >= settings_.maxQueuedPerClient) {
        refusal = Outcome::QueueFull;
    }
    if (refusal != Outcome::Done) {
        lock.unlock();
        done(Result{refusal, {}});
        return;
    }
    const auto now = SteadyClock::now();
    const auto lockWaitEnds = lockWaitEnd(now, message.lockTimeout);
    // The expiry thread is woken only for a message with a deadline, so a
    // raw-socket line costs one thread's wake-up, not two.
    const bool hasDeadline = message.ioDeadline != SteadyClock::time_point::max() ||
                             lockWaitEnds != SteadyClock::time_point::max();
    found->second.pending.push_back(Pending{std::move(message), std::move(done), lockWaitEnds, now});
    lock.unlock();
    wake_.notify_all();
    if (hasDeadline) expiryWake_.notify_all();
}

Result Core::transact(ClientId client, Message message) {
    std::promise<Result> result;
    auto future = result.get_future();
    submit(client, std::move(message), [&result](const Result &done) { result.set_value(done); });
    return future.get();
}

// The table wait runs without mutex_, so traffic goes on meanwhile. A grant is logged only if the
// client is still known and its lock log returns true for this moment.
LockTable::Taken Core::lock(ClientId client, std::chrono::milliseconds timeout) {
    const LockTable::Taken taken = locks_.lock(client, timeout);
    if (taken != LockTable::Taken::Granted) return taken;
    std::unique_lock lock(mutex_);
    const auto found = clients_.find(client);
    if (found == clients_.end() || !found->second.lockLog.taken(SteadyClock::now())) return taken;
    const std::string who = found->second.description;
    lock.unlock();
    log_.log("lock taken: " + who);
    return taken;
}

bool Core::unlock(ClientId client) {
    const bool released = locks_.unlock(client);
    if (!released) return released;
    std::unique_lock lock(mutex_);
    const auto found = clients_.find(client);
    if (found == clients_.end()) return released;
    const std::optional<SteadyClock::duration> held = found->second.lockLog.released(SteadyClock::now());
    const std::string who = found->second.description;
    lock.unlock();
    if (held) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(*held).count());
        log_.log("lock released: " + who + ", held " + seconds + " s");
    }
    return released;
}

std::optional<ClientId> Core::lockHolder() const { return locks_.holder(); }

LinkState Core::linkState() const {
    std::lock_guard lock(mutex_);
    return linkState_;
}

void Core::onLinkStateChange(std::function<void(LinkState)> observer) {
    std::lock_guard lock(mutex_);
    linkObservers_.push_back(std::move(observer));
}

// While the link is not Up, run() retries open(), drains the queues with LinkLost after each
// failure and sleeps until the retry time. While Up, it serves one message per pass, or sleeps
// until a wake-up or until a Background head may start.
void Core::run() {
    std::unique_lock lock(mutex_);
    int failedOpens = 0;
    bool everUp = false;
    while (!stopping_) {
        if (linkState_ != LinkState::Up) {
            std::string why;
            lock.unlock();
            // open() may block, so it runs unlocked. Until the first failure the state stays
            // Connecting and submit() keeps queueing.
            const bool opened = link_->open(why);
            lock.lock();
            if (opened) {
                failedOpens = 0;
                log_.log((everUp ? "link back: " : "link up: ") + link_->name());
                everUp = true;
                setLinkState(LinkState::Up, lock);
                continue;
            }
            // Only a failure out of Connecting is logged. Later failed retries stay Down and say
            // nothing; a loss is logged by serve().
            if (linkState_ == LinkState::Connecting) log_.log("link down: " + link_->name() + ": " + why);
            setLinkState(LinkState::Down, lock);
            while (auto failed = takeAny()) finish(failed->client, std::move(failed->pending.done), {Outcome::LinkLost, {}}, lock);
            // failedOpens counts consecutive failures. The predicate ignores every notification
            // but a stop.
            const auto retry = SteadyClock::now() + reconnectDelay(++failedOpens);
            wake_.wait_until(lock, retry, [this] { return stopping_; });
            continue;
        }
        const auto now = SteadyClock::now();
        if (auto next = takeNext(now)) {
            // A shared reply needs no exchange. lastServed_ still moves on, so the round robin
            // passes this client next time.
            if (auto reply = sharedReply(next->pending.message, now)) {
                lastServed_ = next->client;
                finish(next->client, std::move(next->pending.done), {Outcome::Done, std::move(*reply)}, lock);
            } else {
                serve(std::move(*next), lock);
            }
        } else if (const auto background = nextBackgroundStart(now); background == SteadyClock::time_point::max()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, background);
        }
    }
    while (auto left = takeAny()) finish(left->client, std::move(left->pending.done), {Outcome::Stopped, {}}, lock);
    lock.unlock();
    link_->close();
}

// Ends waits that ran out while the link thread is busy with others.
void Core::expireLate() {
    // Completes one run-out message per pass and then rescans, because finish() drops the mutex
    // and the queues may change meanwhile. Between passes it sleeps until the earliest deadline.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Outcome why = Outcome::Done;
        if (auto expired = takeExpired(SteadyClock::now(), why)) {
            finish(expired->client, std::move(expired->pending.done), {why, {}}, lock);
        } else if (const auto deadline = nextDeadline(); deadline == SteadyClock::time_point::max()) {
            expiryWake_.wait(lock);
        } else {
            expiryWake_.wait_until(lock, deadline);
        }
    }
}

// The client and its completion are marked as in flight before the mutex is dropped, so
// disconnect() can take the completion during the exchange.
void Core::serve(Taken next, std::unique_lock<std::mutex> &lock) {
    const Message &message = next.pending.message;
    inFlight_ = next.client;
    inFlightDone_ = std::move(next.pending.done);
    lastServed_ = next.client;
    // Uses the earlier of the message's own deadline and the link timeout: with linkTimeout 2000
    // ms and an ioDeadline 300 ms away, the exchange has 300 ms.
    const auto deadline = std::min(message.ioDeadline, SteadyClock::now() + settings_.linkTimeout);
    Result result;
    lock.unlock();
    const LinkResult linkResult = link_->exchange(message.text, message.expectsReply ? &result.reply : nullptr, deadline);
    lock.lock();
    inFlight_.reset();
    if (message.priority == Priority::Normal) normalEnded_ = SteadyClock::now();
    result.outcome = outcomeOf(linkResult);
    if (result.outcome != Outcome::Done) result.reply.clear();  // never a partial or late reply
    rememberForSharing(message, result);
    // A lost link is closed and marked Down here, and the queues are emptied below, so run() next
    // turns to reopening it.
    if (linkResult == LinkResult::Lost) {
        log_.log("link lost: " + link_->name());
        lock.unlock();
        link_->close();
        lock.lock();
        setLinkState(LinkState::Down, lock);
    }
    if (inFlightDone_) finish(next.client, std::exchange(inFlightDone_, nullptr), std::move(result), lock);
    if (linkState_ == LinkState::Down) {
        while (auto failed = takeAny()) finish(failed->client, std::move(failed->pending.done), {Outcome::LinkLost, {}}, lock);
    }
}

// Takes the first servable queue head, the Normal heads of all clients before any Background one.
// Only heads are examined, so a client whose head must wait is passed over whole and keeps its
// order. With clients 1, 2, 3 and lastServed_ 2, the visit order is 3, 1, 2.
std::optional<Core::Taken> Core::takeNext(SteadyClock::time_point now) {
    if (clients_.empty()) return std::nullopt;
    for (const Priority priority : {Priority::Normal, Priority::Background}) {
        // Round robin: start after the client served last, wrap around once.
        auto start = clients_.upper_bound(lastServed_);
        auto it = start;
        for (std::size_t visited = 0; visited < clients_.size(); ++visited, ++it) {
            if (it == clients_.end()) it = clients_.begin();
            auto &pending = it->second.pending;
            if (pending.empty()) continue;
            const Pending &head = pending.front();
            // A head past its ioDeadline is left for the expiry thread to complete with IoTimeout.
            if (head.message.priority != priority || head.message.ioDeadline <= now) continue;
            if (priority == Priority::Background && now < backgroundMayStart(head)) continue;
            if (!locks_.mayUse(it->first)) continue;
            Taken taken{it->first, std::move(pending.front())};
            pending.pop_front();
            return taken;
        }
    }
    return std::nullopt;
}

// Looks at every waiting message, not only heads, and returns one at a time. The I/O deadline is
// checked first, so a message past both limits ends as IoTimeout; a lock wait runs out only while
// mayUse refuses the client.
std::optional<Core::Taken> Core::takeExpired(SteadyClock::time_point now, Outcome &why) {
    for (auto &[client, state] : clients_) {
        const bool lockedOut = !locks_.mayUse(client);
        for (auto it = state.pending.begin(); it != state.pending.end(); ++it) {
            if (it->message.ioDeadline <= now) {
                why = Outcome::IoTimeout;
            } else if (lockedOut && it->lockWaitEnds <= now) {
                why = Outcome::Locked;
            } else {
                continue;
            }
            Taken taken{client, std::move(*it)};
            state.pending.erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

// Returns the head of the lowest-numbered client that has anything waiting; callers loop until it
// returns nothing.
std::optional<Core::Taken> Core::takeAny() {
    for (auto &[client, state] : clients_) {
        if (state.pending.empty()) continue;
        Taken taken{client, std::move(state.pending.front())};
        state.pending.pop_front();
        return taken;
    }
    return std::nullopt;
}

SteadyClock::time_point Core::nextDeadline() const {
    auto next = SteadyClock::time_point::max();
    for (const auto &[client, state] : clients_) {
        for (const Pending &pending : state.pending) next = std::min({next, pending.message.ioDeadline, pending.lockWaitEnds});
    }
    return next;
}

// When a Background message may start, Normal ones permitting: after the
// gap behind the last Normal exchange, or once it has waited long enough.
SteadyClock::time_point Core::backgroundMayStart(const Pending &pending) const {
    // Computes min(normalEnded_ + gap, submitted + patience). With gap 10 ms and patience 500 ms,
    // a message submitted at t = 0 after a Normal exchange ending at 100 ms may start at 110 ms.
    // If Normal exchanges keep ending closer than that, it may start at 500 ms.
    return std::min(normalEnded_ + settings_.backgroundGap, pending.submitted + settings_.backgroundPatience);
}

// The next moment a waiting Background message may start; max() when none
// waits for a time (it waits for a wake-up instead: a lock released, a new
// message).
SteadyClock::time_point Core::nextBackgroundStart(SteadyClock::time_point now) const {
    auto next = SteadyClock::time_point::max();
    for (const auto &[client, state] : clients_) {
        if (state.pending.empty() || state.pending.front().message.priority != Priority::Background) continue;
        if (const auto start = backgroundMayStart(state.pending.front()); start > now) next = std::min(next, start);
    }
    return next;
}

// Only the exact same text matches. The window counts from the exchange that stored the reply,
// because sharing does not refresh it: with a 200 ms window, a repeat 150 ms later is shared and
// one 250 ms later is sent.
std::optional<std::string> Core::sharedReply(const Message &message, SteadyClock::time_point now) const {
    if (!lastMeasured_ || lastMeasured_->query != message.text || now - lastMeasured_->at > settings_.shareWindow)
        return std::nullopt;
    return lastMeasured_->reply;
}

// A command may change what the chain measures: no reply from before it is shared.
void Core::rememberForSharing(const Message &message, const Result &result) {
    // A successful measurement query is stored, a command or any failed exchange clears the store,
    // and a successful other query leaves it as it is.
    if (settings_.shareWindow <= std::chrono::milliseconds::zero()) return;
    if (result.outcome == Outcome::Done && message.expectsReply && isMeasurementQuery(message.text))
        lastMeasured_ = Measured{message.text, result.reply, SteadyClock::now()};
    else if (!message.expectsReply || result.outcome != Outcome::Done)
        lastMeasured_.reset();
}

void Core::finish(ClientId client, Completion done, Result result, std::unique_lock<std::mutex> &lock) {
    // completing_ is a multiset because both threads may run a completion of the same client at
    // once. Erasing by iterator removes only this entry, and the notify lets disconnect() check
    // again.
    const auto running = completing_.insert(client);
    lock.unlock();
    done(result);
    lock.lock();
    completing_.erase(running);
    completionDone_.notify_all();
}

void Core::setLinkState(LinkState state, std::unique_lock<std::mutex> &lock) {
    if (state == linkState_) return;
    linkState_ = state;
    // Observers run on a copy of the list, on the calling thread and outside the mutex, so one may
    // call linkState(); the new state is already set when they run.
    const auto observers = linkObservers_;
    lock.unlock();
    for (const auto &observer : observers) observer(state);
    lock.lock();
}

}  // namespace gateway
