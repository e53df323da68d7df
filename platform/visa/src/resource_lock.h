// The exclusive lock of one resource, shared by every session opened on it.
// A session may lock again while it holds the lock (each lock needs its own
// unlock); any other session waits until the lock is free or its time-out.
#ifndef QARNEL_VISA_RESOURCE_LOCK_H
#define QARNEL_VISA_RESOURCE_LOCK_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "visa.h"

namespace visa_impl {

class ResourceLock {
public:
    // VI_SUCCESS, VI_SUCCESS_NESTED_EXCLUSIVE, or VI_ERROR_TMO.
    ViStatus acquire(ViSession owner, ViUInt32 timeoutMs);
    // VI_SUCCESS, or VI_ERROR_SESN_NLOCKED when `owner` holds no lock.
    ViStatus release(ViSession owner);
    // Drops every nesting level `owner` holds (the session closes).
    void releaseAll(ViSession owner);
    bool heldByOtherThan(ViSession session) const;
    bool heldBy(ViSession session) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    ViSession owner_ = VI_NULL;
    unsigned depth_ = 0;
};

// The lock of the resource with this identity; one object per identity as
// long as a session holds it.
std::shared_ptr<ResourceLock> lockForResource(const std::string &identity);

}  // namespace visa_impl

#endif
