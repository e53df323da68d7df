// LAN raw socket backend: one TCP connection per session.
#ifndef QARNEL_VISA_TCP_TRANSPORT_H
#define QARNEL_VISA_TCP_TRANSPORT_H

#include <memory>

#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

// Connects within `openTimeoutMs` (0: 2000 ms), trying every address the
// host name resolves to. VI_ERROR_RSRC_NFOUND when nothing accepts,
// VI_ERROR_TMO when no address answered in time.
ViStatus openTcpTransport(const ResourceAddress &address, ViUInt32 openTimeoutMs,
                          std::unique_ptr<Transport> &transport);

}  // namespace visa_impl

#endif
