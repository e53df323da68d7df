// A scripted power supply behind the VISA test seam, for the exact bytes of
// an exchange and for failures a real peer cannot produce. It passes the
// identification check; every later query times out unless replies are
// queued.
#ifndef QARNEL_TEST_SCRIPTED_SUPPLY_H
#define QARNEL_TEST_SCRIPTED_SUPPLY_H

#include <memory>
#include <string>
#include <vector>

#include "visa_test_seam.h"

namespace app_harness {

inline constexpr const char *kLanResource = "TCPIP::127.0.0.1::5025::SOCKET";
inline constexpr const char *kIdentityReply = "Balmique, VQX33-33, SN123456, 2.50, 1.2\n";

// Installs the script under `resource` and queues the identification reply
// that KORVATEP_init checks.
std::shared_ptr<visa_seam::ScriptedInstrument> installScriptedSupply(const std::string &resource = kLanResource);

// Every text written since the log was last cleared, each without its line
// terminator.
std::vector<std::string> commandsWritten(const visa_seam::ScriptedInstrument &supply);

// How many calls of `op` the supply has seen since it was installed, for
// aiming visa_seam failAt at a call still to come.
int callsSoFar(const visa_seam::ScriptedInstrument &supply, visa_seam::Op op);

}  // namespace app_harness

#endif
