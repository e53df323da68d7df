// The links of the VXI-11 service. Each link is a client of the core (its
// own turn in the scheduler, its own hold on the device lock) and belongs
// to the connection that created it: only that connection uses it, and when
// the connection ends its links end with it, releasing their lock. A lock
// holder lost that way (killed, crashed, network gone) can have every
// output of the chain switched off before anyone else gets the device.
#ifndef KORVATEP_GATEWAY_VXI11_LINKS_H
#define KORVATEP_GATEWAY_VXI11_LINKS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gateway_core.h"
#include "vxi11_messages.h"

namespace gateway {

using ConnectionId = std::uint64_t;

struct Vxi11Link : std::enable_shared_from_this<Vxi11Link> {
    std::int32_t id = 0;
    ClientId client = 0;
    ConnectionId connection = 0;
    std::string description;  // "vxi11 127.0.0.1:40312 link 3"

    // Used by its connection's thread; the abort channel and the core's
    // completions reach in under `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    Vxi11Messages messages;
    bool aborted = false;                  // device_abort during the call in progress
    std::uint64_t call = 0;                // numbers the call in progress
    std::optional<std::uint64_t> answered; // the call whose result came back
    Result result;
};

class Vxi11Links {
public:
    // Called with the lost holder's client while it still holds the lock,
    // before the lock is released; empty: nothing is done.
    using HolderLost = std::function<void(const Vxi11Link &)>;

    Vxi11Links(Core &core, HolderLost holderLost);

    std::shared_ptr<Vxi11Link> create(ConnectionId connection, const std::string &peer);
    // The link `id` if `connection` created it.
    std::shared_ptr<Vxi11Link> find(std::int32_t id, ConnectionId connection) const;
    // Ends the link (its lock released); false when there is no such link.
    bool destroy(std::int32_t id, ConnectionId connection);
    // The connection ended without destroying its links.
    void connectionGone(ConnectionId connection);
    // Ends the call in progress on link `id`, from any connection.
    bool abort(std::int32_t id);
    // The service stops: every call in progress is aborted, no link is
    // found any more, and links that end are not taken as lost.
    // closeAll() then ends those left.
    void beginStop();
    void closeAll();

private:
    void end(const std::shared_ptr<Vxi11Link> &link, bool lost);

    Core &core_;
    HolderLost holderLost_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::int32_t, std::shared_ptr<Vxi11Link>> links_;
    std::int32_t nextId_ = 1;
};

}  // namespace gateway

#endif
