#include "resource_name.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace visa_impl {
namespace {

constexpr std::string_view kSeparator = "::";
constexpr std::string_view kSocketSuffix = "::SOCKET";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && startsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::optional<unsigned> parseNumber(std::string_view digits, unsigned max) {
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > max) return std::nullopt;
    return value;
}

// The board number right after the interface keyword; none means board 0.
std::optional<unsigned> takeBoard(std::string_view &rest) {
    const auto digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    const auto board = digits == 0 ? std::optional<unsigned>(0) : parseNumber(rest.substr(0, digits), 65535);
    rest.remove_prefix(digits);
    return board;
}

void dropSuffixNoCase(std::string_view &rest, std::string_view suffix) {
    if (endsWithNoCase(rest, suffix)) rest.remove_suffix(suffix.size());
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Brackets keep the colons of an IPv6 literal apart from the separators.
std::string hostInName(const std::string &host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

bool isHost(std::string_view host) {
    return !host.empty() && host.find_first_of("[] \t/") == std::string_view::npos;
}

// What follows "TCPIP[board]::" of a LAN raw socket: host::port::SOCKET.
std::optional<ResourceAddress> parseTcpSocket(std::string_view rest, unsigned board) {
    ResourceAddress address;
    address.interface = Interface::TcpSocket;
    rest.remove_suffix(kSocketSuffix.size());
    // The port is the last field, so a bare IPv6 literal may keep its colons.
    const auto portAt = rest.rfind(kSeparator);
    if (portAt == std::string_view::npos) return std::nullopt;
    const auto port = parseNumber(rest.substr(portAt + kSeparator.size()), 65535);
    std::string_view host = rest.substr(0, portAt);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!port || *port == 0 || !isHost(host)) return std::nullopt;
    address.board = board;
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(*port);
    address.resourceClass = "SOCKET";
    const std::string prefix = "TCPIP" + std::to_string(address.board) + "::";
    const std::string suffix = "::" + std::to_string(address.port) + "::SOCKET";
    address.identity = prefix + lowered(host) + suffix;
    address.canonicalName = prefix + hostInName(address.host) + suffix;
    return address;
}

// A VXI-11 device name: "inst0", "gpib0,5", "hpib,7", "COM1"; it starts
// with a letter, so that a port number left without "::SOCKET" is refused.
bool isDeviceName(std::string_view device) {
    const auto allowed = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ',' || c == '_' || c == '.'; };
    return !device.empty() && std::isalpha(static_cast<unsigned char>(device.front())) &&
           std::all_of(device.begin(), device.end(), allowed);
}

// What follows "TCPIP[board]::" of a VXI-11 instrument: host[::device][::INSTR].
// The host is the first field (an IPv6 literal in brackets), so nothing is
// ambiguous.
std::optional<ResourceAddress> parseVxi11(std::string_view rest, unsigned board) {
    constexpr std::string_view kDefaultDevice = "inst0";
    dropSuffixNoCase(rest, "::INSTR");
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
    } else {
        host = rest.substr(0, rest.find(kSeparator));
        rest.remove_prefix(host.size());
        // A host named like a resource class is a name missing its fields.
        const auto isKeyword = [&](std::string_view keyword) {
            return host.size() == keyword.size() && startsWithNoCase(host, keyword);
        };
        if (host.find(':') != std::string_view::npos || isKeyword("SOCKET") || isKeyword("INSTR")) return std::nullopt;
    }
    std::string_view device = kDefaultDevice;
    if (!rest.empty()) {
        if (!startsWithNoCase(rest, kSeparator)) return std::nullopt;
        device = rest.substr(kSeparator.size());
    }
    if (!isHost(host) || !isDeviceName(device)) return std::nullopt;
    ResourceAddress address;
    address.interface = Interface::Vxi11;
    address.board = board;
    address.host = std::string(host);
    address.device = std::string(device);
    const std::string prefix = "TCPIP" + std::to_string(board) + "::";
    address.identity = prefix + lowered(host) + "::" + lowered(device) + "::INSTR";
    address.canonicalName = prefix + hostInName(address.host) + "::" + address.device + "::INSTR";
    return address;
}

// A LAN resource: a raw socket when it ends in "::SOCKET", else VXI-11.
std::optional<ResourceAddress> parseTcpip(std::string_view rest) {
    const auto board = takeBoard(rest);
    if (!board || !startsWithNoCase(rest, kSeparator)) return std::nullopt;
    rest.remove_prefix(kSeparator.size());
    // Checked on what follows the first separator, so that the two never
    // overlap in a name too short for both ("TCPIP::SOCKET").
    if (endsWithNoCase(rest, kSocketSuffix)) return parseTcpSocket(rest, *board);
    return parseVxi11(rest, *board);
}

std::optional<ResourceAddress> parseSerial(std::string_view rest) {
    ResourceAddress address;
    address.interface = Interface::Serial;
    dropSuffixNoCase(rest, "::INSTR");
    if (!rest.empty() && rest.front() == '/') {
        if (rest.find(kSeparator) != std::string_view::npos) return std::nullopt;
        address.devicePath = std::string(rest);
        address.canonicalName = "ASRL" + address.devicePath + "::INSTR";
    } else {
        const auto port = parseNumber(rest, 65535);
        if (!port || *port == 0) return std::nullopt;
        address.board = *port;
        address.devicePath = serialDeviceForPort(*port);
        address.canonicalName = "ASRL" + std::to_string(*port) + "::INSTR";
    }
    address.identity = "ASRL::" + address.devicePath;
    return address;
}

std::optional<ResourceAddress> parseGpib(std::string_view rest) {
    ResourceAddress address;
    address.interface = Interface::Gpib;
    const auto board = takeBoard(rest);
    if (!board || !startsWithNoCase(rest, kSeparator)) return std::nullopt;
    rest.remove_prefix(kSeparator.size());
    dropSuffixNoCase(rest, "::INSTR");
    const auto split = rest.find(kSeparator);
    const auto primary = parseNumber(rest.substr(0, split), 30);
    if (!primary) return std::nullopt;
    if (split != std::string_view::npos) {
        const auto secondary = parseNumber(rest.substr(split + kSeparator.size()), 30);
        if (!secondary) return std::nullopt;
        address.secondaryAddress = *secondary;
    }
    address.board = *board;
    address.primaryAddress = *primary;
    address.identity = "GPIB" + std::to_string(address.board) + "::" + std::to_string(*primary) +
                       (address.secondaryAddress ? "::" + std::to_string(*address.secondaryAddress) : "");
    address.canonicalName = address.identity + "::INSTR";
    return address;
}

}  // namespace

ViUInt16 interfaceType(Interface interface) {
    switch (interface) {
    case Interface::Gpib:
        return VI_INTF_GPIB;
    case Interface::Serial:
        return VI_INTF_ASRL;
    case Interface::TcpSocket:
    case Interface::Vxi11:
        return VI_INTF_TCPIP;
    }
    return 0;
}

std::string serialDeviceForPort(unsigned port) { return "/dev/ttyS" + std::to_string(port - 1); }

std::optional<ResourceAddress> parseResourceName(std::string_view name) {
    // No VISA name holds a blank or a control character.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        return std::nullopt;
    struct Family {
        std::string_view keyword;
        std::optional<ResourceAddress> (*parse)(std::string_view);
    };
    static constexpr Family kFamilies[] = {
        {"TCPIP", parseTcpip},
        {"ASRL", parseSerial},
        {"GPIB", parseGpib},
    };
    for (const auto &family : kFamilies) {
        if (!startsWithNoCase(name, family.keyword)) continue;
        auto address = family.parse(name.substr(family.keyword.size()));
        // Every name this library takes can be handed back whole in a
        // resource-name buffer (viParseRsrcEx, viFindRsrc): never cut.
        if (address && address->canonicalName.size() >= VI_FIND_BUFLEN) return std::nullopt;
        return address;
    }
    return std::nullopt;
}

}  // namespace visa_impl
