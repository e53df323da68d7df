// What a raw-socket client sends, before it reaches the core: its lines cut
// at any line end, and its address checked against the allowed networks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "line_buffer.h"
#include "peer_filter.h"

using namespace gateway;

namespace {

// Takes every complete line the buffer holds; an unended tail stays in the buffer for the next
// append.
std::vector<std::string> linesOf(LineBuffer &buffer) {
    std::vector<std::string> lines;
    while (auto line = buffer.next()) lines.push_back(*line);
    return lines;
}

// \n, \r\n and a lone \r each end a line. A line split across appends is joined, and neither a
// \r\n split across appends nor a blank line yields an empty line.
TEST(LineBuffer, EveryClientsLineEndEndsALine) {
    LineBuffer buffer(64);
    buffer.append("*IDN?\nMEAS1:VOLT?\r\nSOUR1:VOLT 5\rSOUR2:");
    EXPECT_EQ(linesOf(buffer), (std::vector<std::string>{"*IDN?", "MEAS1:VOLT?", "SOUR1:VOLT 5"}));
    buffer.append("VOLT 3\r");
    buffer.append("\n\n");
    EXPECT_EQ(linesOf(buffer), (std::vector<std::string>{"SOUR2:VOLT 3"}));
    EXPECT_FALSE(buffer.overlong());
}

// With a limit of 8, eight characters pass and a ninth makes the buffer overlong, whether the line
// is ended or not, and also after a good line.
TEST(LineBuffer, ALineBeyondTheLimitIsOverlongWhetherEndedOrNot) {
    const struct {
        const char *input;
        bool overlong;
    } cases[] = {
        {"12345678", false},
        {"12345678\n", false},
        {"123456789", true},
        {"123456789\n", true},
        {"ok\n123456789", true},
    };
    for (const auto &c : cases) {
        LineBuffer buffer(8);
        buffer.append(c.input);
        linesOf(buffer);
        EXPECT_EQ(buffer.overlong(), c.overlong) << c.input;
    }
}

// Fills in an address of whichever family the text parses as, trying IPv4 first; the port and the
// rest stay zero. The IPv6 parse is not checked, so every peer in the cases must be a valid
// address.
sockaddr_storage peer(const char *address) {
    sockaddr_storage storage{};
    if (inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in *>(&storage)->sin_addr) == 1) {
        storage.ss_family = AF_INET;
    } else {
        inet_pton(AF_INET6, address, &reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_addr);
        storage.ss_family = AF_INET6;
    }
    return storage;
}

TEST(PeerFilter, APeerIsLetInWhenItsAddressLiesInAnAllowedNetwork) {
    const struct {
        std::vector<std::string> allowed;  // empty: the default
        const char *peer;
        bool allowedIn;
    } cases[] = {
        {{}, "127.0.0.1", true},
        {{}, "127.0.0.2", true},
        {{}, "::1", true},
        {{}, "192.0.2.7", false},
        {{"127.0.0.1/32"}, "127.0.0.2", false},
        {{"127.0.0.1"}, "127.0.0.1", true},
        {{"192.0.2.0/24"}, "192.0.2.200", true},
        {{"192.0.2.0/24"}, "192.0.3.1", false},
        {{"192.0.2.0/24"}, "::ffff:192.0.2.9", true},
        {{"10.0.0.0/8", "fd00::/8"}, "fd12::5", true},
        {{"0.0.0.0/0"}, "198.51.100.1", true},
        {{"0.0.0.0/0"}, "2001:db8::1", false},
    };
    for (const auto &c : cases) {
        std::vector<Network> networks = c.allowed.empty() ? loopbackNetworks() : std::vector<Network>{};
        // Dereferences the parse result, so every allowed text in the cases must parse.
        for (const std::string &text : c.allowed) networks.push_back(*parseNetwork(text));
        const sockaddr_storage address = peer(c.peer);
        EXPECT_EQ(isAllowed(networks, reinterpret_cast<const sockaddr *>(&address)), c.allowedIn) << c.peer;
    }
}

// Refused: an empty text, a missing address or prefix, a prefix beyond 32 or 128, a short dotted
// address, a host name, and a non-numeric prefix.
TEST(PeerFilter, MalformedNetworksAreRefused) {
    for (const char *text : {"", "/24", "192.0.2.0/", "192.0.2.0/33", "fd00::/129", "192.0.2/24", "host/8", "1.2.3.4/x"}) {
        EXPECT_FALSE(parseNetwork(text)) << text;
    }
}

}  // namespace
