// Who may connect: a list of networks (ADDRESS/PREFIX, IPv4 or IPv6); a peer
// is let in when its address lies in one of them. Loopback alone by default.
#ifndef KORVATEP_GATEWAY_PEER_FILTER_H
#define KORVATEP_GATEWAY_PEER_FILTER_H

#include <array>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace gateway {

struct Network {
    std::array<unsigned char, 16> address{};  // IPv4 as an IPv4-mapped IPv6 address
    int prefixBits = 0;                        // of the 128
    std::string text;                          // as given
};

// "192.0.2.0/24", "10.1.2.3" (a single host), "fd00::/8"; nullopt if malformed.
std::optional<Network> parseNetwork(const std::string &text);
std::vector<Network> loopbackNetworks();

bool isAllowed(const std::vector<Network> &allowed, const sockaddr *peer);

}  // namespace gateway

#endif
