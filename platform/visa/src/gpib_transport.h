// GPIB backend through linux-gpib, loaded at run time so that the library
// builds and runs on machines without it.
#ifndef QARNEL_VISA_GPIB_TRANSPORT_H
#define QARNEL_VISA_GPIB_TRANSPORT_H

#include <memory>

#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

// The shared object asked for; its absence gives VI_ERROR_LIBRARY_NFOUND.
inline constexpr const char *kGpibLibraryName = "libgpib.so.0";

ViStatus openGpibTransport(const ResourceAddress &address, std::unique_ptr<Transport> &transport);

}  // namespace visa_impl

#endif
