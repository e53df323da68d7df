// A TCP relay between the panel and the simulator, for link faults: the
// panel connects to the relay's port, which the relay holds for its whole
// life, and the relay passes the bytes on to whichever simulator stands
// behind it. A test can make the instrument silent (its replies are held
// back), take it away (connections closed, like a killed peer) and put
// another simulator behind the same address. Every line the panel sends is
// recorded.
#ifndef QARNEL_TEST_LINK_RELAY_H
#define QARNEL_TEST_LINK_RELAY_H

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LinkRelay {
public:
    LinkRelay();  // listens on 127.0.0.1, an ephemeral port
    ~LinkRelay();
    LinkRelay(const LinkRelay &) = delete;
    LinkRelay &operator=(const LinkRelay &) = delete;

    bool listening() const { return listenFd_ >= 0; }
    int port() const { return port_; }
    std::string resource() const;  // "TCPIP::127.0.0.1::<port>::SOCKET"

    // Where new connections go; 0: nowhere, they are closed at once, as a
    // port without a listener would refuse them.
    void forwardTo(int upstreamPort);
    // Closes every open connection on both sides.
    void dropConnections();
    // While silent, what the instrument sends is dropped, never delivered.
    void setSilent(bool silent);

    // Lines the panel has sent since the last clear, without terminators.
    std::vector<std::string> linesSent();
    void clearLines();

private:
    struct Pair {
        int panel = -1;
        int instrument = -1;
        std::string partialLine;
    };
    void serve();
    void accept();
    void closePair(Pair &pair);
    void record(Pair &pair, const char *bytes, long count);

    int listenFd_ = -1;
    int port_ = 0;
    int wakeFds_[2] = {-1, -1};
    std::atomic<int> upstreamPort_{0};
    std::atomic<bool> silent_{false};
    std::atomic<bool> dropRequested_{false};
    std::atomic<bool> stopping_{false};
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
    std::vector<Pair> pairs_;  // relay thread only
    std::thread thread_;
};

#endif
