// GPIB backend through linux-gpib, loaded at run time so that the library
// builds and runs on machines without it.
#ifndef QARNEL_VISA_GPIB_TRANSPORT_H
#define QARNEL_VISA_GPIB_TRANSPORT_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

// The shared object asked for; its absence gives VI_ERROR_LIBRARY_NFOUND.
inline constexpr const char *kGpibLibraryName = "libgpib.so.0";

ViStatus openGpibTransport(const ResourceAddress &address, ViUInt32 openTimeoutMs,
                           std::unique_ptr<Transport> &transport);

// The devices that listen on each configured board (GPIB<board>::<primary>::INSTR),
// where linux-gpib is present; nothing otherwise.
void findGpibDevices(std::string_view expression, std::vector<std::string> &names);

}  // namespace visa_impl

#endif
