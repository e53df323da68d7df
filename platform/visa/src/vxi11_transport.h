// VXI-11 backend: a link to one device of a LAN instrument or of a LAN/GPIB
// gateway, over the instrument's core channel (ONC RPC on TCP). Messages
// end with END; the instrument keeps the exclusive lock, across programs
// and machines; a device clear, a status-byte read and a trigger are calls
// of their own.
#ifndef QARNEL_VISA_VXI11_TRANSPORT_H
#define QARNEL_VISA_VXI11_TRANSPORT_H

#include <cstdint>
#include <memory>

#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

// Asks the host's port mapper for the core channel's port, connects and
// creates a link to the address's device, all within `openTimeoutMs` (0:
// 2000 ms). VI_ERROR_RSRC_NFOUND when no instrument answers there or it has
// no such device, VI_ERROR_TMO when it does not answer in time.
ViStatus openVxi11Transport(const ResourceAddress &address, ViUInt32 openTimeoutMs,
                            std::unique_ptr<Transport> &transport);

// The same, with the port mapper at `portMapperPort` instead of its
// well-known port.
ViStatus openVxi11TransportVia(std::uint16_t portMapperPort, const ResourceAddress &address,
                               ViUInt32 openTimeoutMs, std::unique_ptr<Transport> &transport);

}  // namespace visa_impl

#endif
