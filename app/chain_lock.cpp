#include "chain_lock.h"

#include "visa.h"

namespace {

// A lock taken with no time to wait: granted or refused at once.
ViStatus lockNow(ViSession session) { return viLock(session, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL); }

}  // namespace

ViStatus underChainLockNow(ViSession session, const std::function<ViStatus()> &exchange) {
    // Refused (VI_ERROR_RSRC_LOCKED), or the link's own failure.
    if (const ViStatus locked = lockNow(session); locked < 0) return locked;
    const ViStatus status = exchange();
    viUnlock(session);
    return status;
}

bool chainLockedByAnother(ViSession session) {
    return underChainLockNow(session, [] { return VI_SUCCESS; }) == VI_ERROR_RSRC_LOCKED;
}
