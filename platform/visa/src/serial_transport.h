// Serial port backend: a terminal device (real port, USB adapter or
// pseudo-terminal) in raw mode, opened exclusively.
#ifndef QARNEL_VISA_SERIAL_TRANSPORT_H
#define QARNEL_VISA_SERIAL_TRANSPORT_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

// VI_ERROR_RSRC_NFOUND when the device is missing or no terminal,
// VI_ERROR_RSRC_BUSY when another session or program has it open. Opening
// a terminal takes no time worth bounding, so the time-out is not used.
ViStatus openSerialTransport(const ResourceAddress &address, ViUInt32 openTimeoutMs,
                             std::unique_ptr<Transport> &transport);

// The serial lines present: /dev/ttyS<n> whose port has a UART behind it (as
// ASRL<n+1>::INSTR), every /dev/ttyUSB<n> and /dev/ttyACM<n>, and, when
// `expression` names a directory literally ("ASRL/dev/pts/?*::INSTR"), the
// serial lines and pseudo-terminals in it. Nothing is opened to find them.
void findSerialPorts(std::string_view expression, std::vector<std::string> &names);

}  // namespace visa_impl

#endif
