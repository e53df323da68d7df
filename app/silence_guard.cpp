/*
 * A time-out lasting kSilentAfter or more marks the instrument silent and starts kHoldOff.
 */
#include "silence_guard.h"

#include "visa.h"

void SilenceGuard::noteExchange(ViStatus status, Clock::duration took, Clock::time_point now) {
    lastSilent_ = status == VI_ERROR_TMO && took >= kSilentAfter;
    if (lastSilent_) silentUntil_ = now + kHoldOff;
}
