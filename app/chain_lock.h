// The chain's lock, as another program may hold it. A program that runs a
// profile through korvatep-gateway's VXI-11 service (or any VXI-11
// instrument) locks the chain for the whole run; meanwhile the panel's
// exchanges could only wait for it. So every exchange of the panel first
// asks for the lock without waiting: while another program holds it the
// exchange is refused at once with VI_ERROR_RSRC_LOCKED, and the panel
// shows the lock instead of sitting in a lock-wait. On a session whose
// locks are the program's own (a raw socket, a serial port, GPIB) asking
// costs nothing and is always granted.
#ifndef QARNEL_CHAIN_LOCK_H
#define QARNEL_CHAIN_LOCK_H

#include <functional>

#include "visatype.h"

// Runs `exchange` holding the session's lock taken without waiting (the
// driver's own lock around the exchange nests in it); VI_ERROR_RSRC_LOCKED
// without running it while another program holds the chain's lock.
ViStatus underChainLockNow(ViSession session, const std::function<ViStatus()> &exchange);

// Whether another program holds the chain's lock now; asked without waiting.
bool chainLockedByAnother(ViSession session);

#endif
