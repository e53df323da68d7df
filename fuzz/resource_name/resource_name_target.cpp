// Our VISA library's resource-name parser, on any bytes: it refuses what is
// not a resource name and never reads outside its input (the input is
// exactly as long as the bytes, so the address sanitizer sees any read past
// it). A name it takes has what its backend needs.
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
    case visa_impl::Interface::Serial:
        FUZZ_CHECK(!address->devicePath.empty());
        break;
    case visa_impl::Interface::Gpib:
        FUZZ_CHECK(address->primaryAddress <= 30);
        break;
    }
    return 0;
}
