/*
 * Keeps every network and peer address as 16 bytes, with IPv4 in its IPv4-mapped IPv6 form, so one
 * prefix comparison covers both families. parseNetwork turns text into an address and a prefix out
 * of 128 bits. isAllowed maps the peer the same way and admits it when any listed network shares
 * its leading prefix bits, so an empty list admits nobody.
 */
#include "peer_filter.h"

#include <charconv>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace gateway {

namespace {

constexpr int ipv4MappedOffset = 12;  // ::ffff:a.b.c.d
constexpr int ipv4PrefixOffset = 96;

// Bytes 10 and 11 are 0xff and bytes 12 to 15 hold the IPv4 address; the rest stay zero.
std::array<unsigned char, 16> mapped(const in_addr &v4) {
    std::array<unsigned char, 16> address{};
    address[10] = 0xff;
    address[11] = 0xff;
    std::memcpy(address.data() + ipv4MappedOffset, &v4, 4);
    return address;
}

bool sameLeadingBits(const std::array<unsigned char, 16> &a, const std::array<unsigned char, 16> &b, int bits) {
    for (int i = 0; bits > 0; ++i, bits -= 8) {
        // Whole bytes are compared while 8 or more bits remain; a partial byte keeps only its top
        // bits, so 4 bits gives 0xff << 4 = 0xff0, cast to 0xf0.
        const auto mask = static_cast<unsigned char>(bits >= 8 ? 0xff : 0xff << (8 - bits));
        if ((a[static_cast<std::size_t>(i)] & mask) != (b[static_cast<std::size_t>(i)] & mask)) return false;
    }
    return true;
}

}  // namespace

std::optional<Network> parseNetwork(const std::string &text) {
    const std::size_t slash = text.find('/');
    const std::string host = text.substr(0, slash);
    Network network;
    network.text = text;
    int maxBits = 0;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        network.address = mapped(v4);
        maxBits = 32;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        std::memcpy(network.address.data(), &v6, 16);
        maxBits = 128;
    } else {
        return std::nullopt;
    }
    int bits = maxBits;
    if (slash != std::string::npos) {
        const char *first = text.data() + slash + 1;
        const char *last = text.data() + text.size();
        const auto [stop, error] = std::from_chars(first, last, bits);
        // The prefix must be present after the slash, all digits, and within the family's range;
        // without a slash the whole address is one host.
        if (first == last || error != std::errc() || stop != last || bits < 0 || bits > maxBits) return std::nullopt;
    }
    // IPv4 prefixes count past the 96 mapping bits: /24 becomes 120, /8 becomes 104.
    network.prefixBits = maxBits == 32 ? bits + ipv4PrefixOffset : bits;
    return network;
}

std::vector<Network> loopbackNetworks() { return {*parseNetwork("127.0.0.0/8"), *parseNetwork("::1/128")}; }

bool isAllowed(const std::vector<Network> &allowed, const sockaddr *peer) {
    std::array<unsigned char, 16> address{};
    if (peer->sa_family == AF_INET) {
        address = mapped(reinterpret_cast<const sockaddr_in *>(peer)->sin_addr);
    } else if (peer->sa_family == AF_INET6) {
        std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in6 *>(peer)->sin6_addr, 16);
    } else {
        return false;
    }
    for (const Network &network : allowed) {
        if (sameLeadingBits(address, network.address, network.prefixBits)) return true;
    }
    return false;
}

}  // namespace gateway
