#include "interface_kind.h"

#include <algorithm>
#include <cctype>

#include "visa.h"

namespace korvatep {

namespace {
// VISA takes resource names in any case, so the markers are found in any case too.
bool containsIgnoringCase(std::string_view text, std::string_view marker) {
    const auto sameLetter = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    return std::search(text.begin(), text.end(), marker.begin(), marker.end(), sameLetter) != text.end();
}
}  // namespace

InterfaceKind interfaceKindOf(std::string_view resourceName) {
    if (containsIgnoringCase(resourceName, "ASRL")) return InterfaceKind::Serial;
    if (containsIgnoringCase(resourceName, "TCPIP")) return InterfaceKind::LanSocket;
    return InterfaceKind::Gpib;
}

std::string_view commandTerminatorOf(ViSession session) {
    // The interface type is a number VISA keeps with the session: reading it
    // costs no text handling on every command. A session whose type cannot be
    // read is no open session: nothing will be sent on it, so no terminator
    // is needed.
    ViUInt16 type = 0;
    if (viGetAttribute(session, VI_ATTR_INTF_TYPE, &type) < 0) return {};
    return type == VI_INTF_TCPIP ? std::string_view("\r\n") : std::string_view();
}

}  // namespace korvatep
