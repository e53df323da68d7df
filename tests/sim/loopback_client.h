// A TCP client on loopback, and a client on a pseudo-terminal, for talking
// to a running simulator. Every read is bounded in time.
#ifndef KORVATEP_SIM_LOOPBACK_CLIENT_H
#define KORVATEP_SIM_LOOPBACK_CLIENT_H

#include <chrono>
#include <string>

class LineClient {
public:
    static LineClient tcp(int port);
    static LineClient pty(const std::string &path);
    LineClient(LineClient &&other) noexcept;
    ~LineClient();

    bool connected() const { return fd_ >= 0; }
    bool send(const std::string &bytes);

    // Bytes up to and including `terminator`; empty on time-out or end of stream.
    std::string readUntil(char terminator, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Exactly `count` bytes, or fewer on time-out or end of stream.
    std::string readBytes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when something has arrived to be read within the time-out.
    bool readable(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when the peer has closed (end of stream) within the time-out.
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    using Clock = std::chrono::steady_clock;
    LineClient(int fd, bool socket) : fd_(fd), socket_(socket) {}
    int nextByte(Clock::time_point deadline);
    int fd_ = -1;
    bool socket_ = false;  // a write to a socket the peer closed fails instead of raising SIGPIPE
    std::string pending_;  // read, not yet taken
};

#endif
