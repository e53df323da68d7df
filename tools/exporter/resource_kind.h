// What kind of interface a VISA resource name names, as the driver decides
// it when it opens a session.
#ifndef KORVATEP_EXPORTER_RESOURCE_KIND_H
#define KORVATEP_EXPORTER_RESOURCE_KIND_H

#include <algorithm>
#include <cctype>
#include <string_view>

namespace exporter {

// A LAN raw socket ("TCPIP::host::port::SOCKET", in any case).
inline bool isLanSocket(std::string_view resource) {
    constexpr std::string_view marker = "TCPIP";
    const auto sameLetter = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    return std::search(resource.begin(), resource.end(), marker.begin(), marker.end(), sameLetter) != resource.end();
}

}  // namespace exporter

#endif
