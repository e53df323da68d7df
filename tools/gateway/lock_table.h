// The device lock of the chain behind the gateway: at most one client holds
// it. Both services obey it (through the core's scheduler, which holds back
// other clients' messages while it is held); the VXI-11 service takes and
// releases it for its links.
#ifndef KORVATEP_GATEWAY_LOCK_TABLE_H
#define KORVATEP_GATEWAY_LOCK_TABLE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace gateway {

using ClientId = std::uint64_t;

class LockTable {
public:
    enum class Taken { Granted, AlreadyHeld, TimedOut };

    // Takes the lock for `client`, waiting up to `timeout` while another
    // client holds it (zero: fail at once). A holder asking again gets
    // AlreadyHeld and keeps the lock.
    Taken lock(ClientId client, std::chrono::milliseconds timeout);
    // Releases the lock if `client` holds it; returns whether it did.
    bool unlock(ClientId client);
    // The client is gone: as unlock, also ending any wait of its own.
    bool clientGone(ClientId client);
    std::optional<ClientId> holder() const;
    // Whether `client` may use the device now (nobody else holds the lock).
    bool mayUse(ClientId client) const;

    // Called after every release (outside the table's own mutex), so
    // whatever waits on the lock elsewhere looks again.
    void onRelease(std::function<void()> released);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::optional<ClientId> holder_;
    std::function<void()> onRelease_;
};

}  // namespace gateway

#endif
