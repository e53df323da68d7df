// Serial port backend: a terminal device (real port, USB adapter or
// pseudo-terminal) in raw mode, opened exclusively.
#ifndef QARNEL_VISA_SERIAL_TRANSPORT_H
#define QARNEL_VISA_SERIAL_TRANSPORT_H

#include <memory>
#include <string>

#include "transport.h"

namespace visa_impl {

// VI_ERROR_RSRC_NFOUND when the device is missing or no terminal,
// VI_ERROR_RSRC_BUSY when another session or program has it open.
ViStatus openSerialTransport(const std::string &devicePath, std::unique_ptr<Transport> &transport);

}  // namespace visa_impl

#endif
