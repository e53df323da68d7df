/*
 * Guards a single optional holder with a mutex. lock waits on a condition variable that unlock
 * signals, and unlock then runs the registered release callback.
 */
#include "lock_table.h"

namespace gateway {

LockTable::Taken LockTable::lock(ClientId client, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (holder_ == client) return Taken::AlreadyHeld;
    const auto free = [this] { return !holder_.has_value(); };
    // The maximum timeout waits with no limit; zero checks once and returns TimedOut if the lock
    // is held.
    if (timeout == std::chrono::milliseconds::max()) {
        released_.wait(lock, free);
    } else if (!released_.wait_for(lock, timeout, free)) {
        return Taken::TimedOut;
    }
    holder_ = client;
    return Taken::Granted;
}

bool LockTable::unlock(ClientId client) {
    std::function<void()> released;
    {
        std::lock_guard lock(mutex_);
        if (holder_ != client) return false;
        holder_.reset();
        // The callback is copied under the mutex and run after it is released, so it may call back
        // into the table without deadlocking.
        released = onRelease_;
    }
    released_.notify_all();
    if (released) released();
    return true;
}

// Releases exactly as unlock does.
bool LockTable::clientGone(ClientId client) { return unlock(client); }

std::optional<ClientId> LockTable::holder() const {
    std::lock_guard lock(mutex_);
    return holder_;
}

bool LockTable::mayUse(ClientId client) const {
    std::lock_guard lock(mutex_);
    return !holder_ || *holder_ == client;
}

void LockTable::onRelease(std::function<void()> released) {
    std::lock_guard lock(mutex_);
    onRelease_ = std::move(released);
}

}  // namespace gateway
