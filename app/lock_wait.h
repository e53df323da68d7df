// The panel while another program holds the chain's lock (a profile run
// through korvatep-gateway, say): the link shows "Locked by another
// program: settings wait", nothing is read, and a setting the operator makes
// on the main panel waits (the latest per control). The link timer asks for
// the lock every half second; once it is released the addressed unit is read
// back, since the other program may have changed anything, and the operator
// is asked once whether the waiting settings are to be applied now or
// dropped: they were made against the unit as it was before.
#ifndef QARNEL_LOCK_WAIT_H
#define QARNEL_LOCK_WAIT_H

#include <functional>
#include <string>

#include "visatype.h"

// A setting's command came back with `status`. When the chain's lock
// refused it, the setting is kept to wait (`words` name it, "Voltage 5.000
// V"; `send` sends it again), the status line says so, and true is
// returned; otherwise false and nothing is kept.
bool waitsForChainLock(ViStatus status, int control, const std::string &words, std::function<ViStatus()> send);

// From the link timer: while locked asks whether the lock is still held;
// once it is released re-reads the unit and offers the waiting settings.
void followChainLock();

// Drops every waiting setting (a fresh run).
void forgetWaitingSettings();

// Texts of the question after the release.
inline constexpr const char *kLockReleasedTitle = "Lock released";
inline constexpr const char *kApplyWaitingButton = "Apply";
inline constexpr const char *kDropWaitingButton = "Discard";

#endif
