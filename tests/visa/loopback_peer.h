// A listening instrument on the loopback interface, run by a test: each
// accepted connection is handed to the test's conversation in a thread of
// its own. Every wait is bounded, and destruction stops and joins it.
#ifndef QARNEL_TESTS_LOOPBACK_PEER_H
#define QARNEL_TESTS_LOOPBACK_PEER_H

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class PeerConnection {
public:
    PeerConnection(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}
    // Bytes up to and including `end`; what arrived when the peer on the
    // other side closed, was stopped, or 5 s passed.
    std::string readUntil(char end);
    // Exactly `count` bytes; fewer when the other side closed, the peer was
    // stopped, or 5 s passed.
    std::string readExactly(std::size_t count);
    void send(const std::string &bytes);
    // Closes with a reset (RST) instead of an orderly FIN.
    void reset();
    int fd() const { return fd_; }

private:
    // More bytes into pending_; false when none will come.
    bool receiveMore();

    int fd_;
    int stopFd_;
    std::string pending_;
};

class LoopbackPeer {
public:
    using Conversation = std::function<void(PeerConnection &)>;

    // family: AF_INET (127.0.0.1) or AF_INET6 (::1).
    explicit LoopbackPeer(Conversation conversation, int family = AF_INET);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    bool listening() const { return listenFd_ >= 0; }
    std::uint16_t port() const { return port_; }
    // "TCPIP::127.0.0.1::<port>::SOCKET"
    std::string resource() const;
    int connectionsAccepted() const { return accepted_; }

private:
    void serve();

    Conversation conversation_;
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

#endif
