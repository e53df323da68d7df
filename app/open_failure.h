// What the operator reads when the chosen interface cannot be opened: one
// message in words that says what is wrong and what to do, never a status
// code alone. No I/O.
#ifndef QARNEL_OPEN_FAILURE_H
#define QARNEL_OPEN_FAILURE_H

#include <string>

#include "visatype.h"

// The message for a failed open of `resource` (interface kind 1 GPIB,
// 2 serial, 3 LAN) with `status`; `reason` is the driver's text for the
// status, shown with the failure's number when no sentence of its own fits.
std::string openFailureText(const std::string &resource, int interfaceKind, ViStatus status,
                            const std::string &reason);

// The question at start-up while another program holds the chain's lock:
// connecting then skips the identification check and the reset of unit 1.
inline constexpr const char *kConnectWithoutResetText = "Another program holds the chain: connect without reset?";

#endif
