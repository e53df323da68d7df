/*
 * Implements the per-resource exclusive lock as an owner and a nesting depth under a mutex, with a
 * condition variable that wakes waiters when the depth drops to zero. It also keeps a process-wide
 * table from resource identity to lock. The table holds weak pointers, so a lock lives only while
 * some caller holds its shared pointer.
 */
#include "resource_lock.h"

#include <map>

#include "deadline.h"

namespace visa_impl {

ViStatus ResourceLock::acquire(ViSession owner, ViUInt32 timeoutMs) {
    // The deadline is fixed before the mutex is taken, so time spent waiting for the mutex counts
    // against the time-out.
    const Deadline deadline(timeoutMs);
    std::unique_lock guard(mutex_);
    if (depth_ > 0 && owner_ == owner) {
        ++depth_;
        return VI_SUCCESS_NESTED_EXCLUSIVE;
    }
    // The predicate is rechecked after every wake-up, so a spurious wake, or another waiter taking
    // the lock first, sends this caller back to waiting.
    const auto isFree = [this] { return depth_ == 0; };
    if (deadline.infinite())
        freed_.wait(guard, isFree);
    else if (!freed_.wait_until(guard, deadline.end(), isFree))
        return VI_ERROR_TMO;
    owner_ = owner;
    depth_ = 1;
    return VI_SUCCESS;
}

ViStatus ResourceLock::release(ViSession owner) {
    std::lock_guard guard(mutex_);
    if (depth_ == 0 || owner_ != owner) return VI_ERROR_SESN_NLOCKED;
    if (--depth_ == 0) {
        owner_ = VI_NULL;
        freed_.notify_all();
    }
    return VI_SUCCESS;
}

void ResourceLock::releaseAll(ViSession owner) {
    std::lock_guard guard(mutex_);
    if (depth_ == 0 || owner_ != owner) return;
    depth_ = 0;
    owner_ = VI_NULL;
    freed_.notify_all();
}

bool ResourceLock::heldByOtherThan(ViSession session) const {
    std::lock_guard guard(mutex_);
    return depth_ > 0 && owner_ != session;
}

bool ResourceLock::heldBy(ViSession session) const {
    std::lock_guard guard(mutex_);
    return depth_ > 0 && owner_ == session;
}

std::shared_ptr<ResourceLock> lockForResource(const std::string &identity) {
    static std::mutex tableMutex;
    static std::map<std::string, std::weak_ptr<ResourceLock>> table;
    std::lock_guard guard(tableMutex);
    // Expired entries are swept on each call, so the table does not keep identities whose locks
    // are gone.
    for (auto it = table.begin(); it != table.end();) it = it->second.expired() ? table.erase(it) : std::next(it);
    auto &slot = table[identity];
    auto lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<ResourceLock>();
        slot = lock;
    }
    return lock;
}

}  // namespace visa_impl
