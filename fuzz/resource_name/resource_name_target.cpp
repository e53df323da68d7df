// Our VISA library's resource-name parser, on any bytes: it refuses what is
// not a resource name and never reads outside its input (the input is
// exactly as long as the bytes, so the address sanitizer sees any read past
// it). A name it takes has what its backend needs, and its expanded form
// round-trips: parsed again, it gives the same fields.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "resource_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char *>(data), size);
    const auto address = visa_impl::parseResourceName(name);
    if (!address) return 0;
    FUZZ_CHECK(!address->identity.empty());
    switch (address->interface) {
    case visa_impl::Interface::TcpSocket:
        FUZZ_CHECK(!address->host.empty() && address->port != 0);
        break;
    case visa_impl::Interface::Vxi11:
        FUZZ_CHECK(!address->host.empty() && !address->device.empty());
        break;
    case visa_impl::Interface::Serial:
        FUZZ_CHECK(!address->devicePath.empty());
        break;
    case visa_impl::Interface::Gpib:
        FUZZ_CHECK(address->primaryAddress <= 30);
        break;
    }
    const auto again = visa_impl::parseResourceName(address->canonicalName);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->interface == address->interface && again->board == address->board &&
               again->resourceClass == address->resourceClass && again->canonicalName == address->canonicalName &&
               again->identity == address->identity && again->devicePath == address->devicePath &&
               again->primaryAddress == address->primaryAddress &&
               again->secondaryAddress == address->secondaryAddress && again->host == address->host &&
               again->port == address->port && again->device == address->device);
    return 0;
}
