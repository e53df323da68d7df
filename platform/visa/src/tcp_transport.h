// LAN raw socket backend: one TCP connection per session.
#ifndef QARNEL_VISA_TCP_TRANSPORT_H
#define QARNEL_VISA_TCP_TRANSPORT_H

#include <memory>

#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

// viOpen's time-out bounds only the connection set-up; 0 (what callers pass
// when they do not care) would refuse every connection, so it stands for
// the session time-out's default.
inline constexpr ViUInt32 kDefaultConnectTimeoutMs = 2000;

// Connects within `openTimeoutMs` (0: kDefaultConnectTimeoutMs), trying every address the
// host name resolves to. VI_ERROR_RSRC_NFOUND when nothing accepts,
// VI_ERROR_TMO when no address answered in time.
ViStatus openTcpTransport(const ResourceAddress &address, ViUInt32 openTimeoutMs,
                          std::unique_ptr<Transport> &transport);

}  // namespace visa_impl

#endif
