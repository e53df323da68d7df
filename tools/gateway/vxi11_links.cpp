/*
 * Holds the VXI-11 links by id under one mutex, each tied to the connection that made it and to
 * its own core client. Calls look links up with find. destroy, connectionGone and closeAll remove
 * links under the mutex, then end each one outside it by disconnecting its client. abort only
 * marks a link and wakes its waiters. beginStop makes every later find fail and aborts each link,
 * and closeAll follows it by ending them all.
 */
#include "vxi11_links.h"

#include <vector>

namespace gateway {

Vxi11Links::Vxi11Links(Core &core, HolderLost holderLost) : core_(core), holderLost_(std::move(holderLost)) {}

std::shared_ptr<Vxi11Link> Vxi11Links::create(ConnectionId connection, const std::string &peer) {
    auto link = std::make_shared<Vxi11Link>();
    {
        std::lock_guard lock(mutex_);
        link->id = nextId_;
        // Ids stay positive and are not reused while a link might still hold one.
        nextId_ = nextId_ == INT32_MAX ? 1 : nextId_ + 1;
        links_[link->id] = link;
    }
    link->connection = connection;
    link->description = "vxi11 " + peer + " link " + std::to_string(link->id);
    // The core is called after mutex_ is released.
    link->client = core_.connect(link->description);
    return link;
}

std::shared_ptr<Vxi11Link> Vxi11Links::find(std::int32_t id, ConnectionId connection) const {
    std::lock_guard lock(mutex_);
    const auto found = links_.find(id);
    if (stopping_ || found == links_.end() || found->second->connection != connection) return nullptr;
    return found->second;
}

bool Vxi11Links::destroy(std::int32_t id, ConnectionId connection) {
    std::shared_ptr<Vxi11Link> link;
    {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(id);
        if (found == links_.end() || found->second->connection != connection) return false;
        link = found->second;
        links_.erase(found);
    }
    end(link, false);
    return true;
}

void Vxi11Links::connectionGone(ConnectionId connection) {
    std::vector<std::shared_ptr<Vxi11Link>> gone;
    {
        std::lock_guard lock(mutex_);
        for (auto it = links_.begin(); it != links_.end();) {
            if (it->second->connection == connection) {
                gone.push_back(it->second);
                it = links_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Links of a lost connection end as lost, so the holderLost callback can act for one that held
    // the lock.
    for (const auto &link : gone) end(link, true);
}

bool Vxi11Links::abort(std::int32_t id) {
    std::shared_ptr<Vxi11Link> link;
    {
        std::lock_guard lock(mutex_);
        const auto found = links_.find(id);
        if (found == links_.end()) return false;
        link = found->second;
    }
    {
        std::lock_guard lock(link->mutex);
        link->aborted = true;
    }
    link->changed.notify_all();
    return true;
}

void Vxi11Links::beginStop() {
    std::vector<std::int32_t> ids;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const auto &entry : links_) ids.push_back(entry.first);
    }
    // abort takes mutex_ itself, so the ids are gathered first and the links are aborted only
    // after mutex_ is released.
    for (const std::int32_t id : ids) abort(id);
}

void Vxi11Links::closeAll() {
    beginStop();
    std::map<std::int32_t, std::shared_ptr<Vxi11Link>> all;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the map at once; the links are then ended without the mutex and not as
        // lost.
        all.swap(links_);
    }
    for (const auto &entry : all) end(entry.second, false);
}

void Vxi11Links::end(const std::shared_ptr<Vxi11Link> &link, bool lost) {
    // holderLost runs only for a lost link whose client holds the core's lock, and not while
    // stopping.
    if (lost && !stopping_ && holderLost_ && core_.lockHolder() == link->client) holderLost_(*link);
    core_.disconnect(link->client);
}

}  // namespace gateway
