#include "chain_lock.h"

#include "visa.h"

namespace {

// A lock taken with no time to wait: granted or refused at once.
ViStatus lockNow(ViSession session) { return viLock(session, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL); }

}  // namespace

ViStatus underChainLockNow(ViSession session, const std::function<ViStatus()> &exchange) {
    const ViStatus locked = lockNow(session);
    if (locked == VI_ERROR_RSRC_LOCKED) return locked;
    // Any other failure is the exchange's to meet and report in its own way.
    const ViStatus status = exchange();
    if (locked >= 0) viUnlock(session);
    return status;
}

bool chainLockedByAnother(ViSession session) {
    return underChainLockNow(session, [] { return VI_SUCCESS; }) == VI_ERROR_RSRC_LOCKED;
}
