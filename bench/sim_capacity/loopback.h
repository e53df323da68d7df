// A blocking loopback TCP client and a pseudo-terminal client for the
// capacity benchmark: send bytes, take reply lines.
#ifndef SIM_CAPACITY_LOOPBACK_H
#define SIM_CAPACITY_LOOPBACK_H

#include <string>
#include <string_view>

class LineLink {
public:
    static LineLink tcp(int port);
    static LineLink pty(const std::string &path);
    LineLink(LineLink &&other) noexcept;
    ~LineLink();

    bool ok() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // The next line up to `terminator`, without it; false at end of stream.
    bool line(std::string &text, char terminator);

private:
    LineLink(int fd, bool socket) : fd_(fd), socket_(socket) {}
    int fd_ = -1;
    bool socket_ = true;
    std::string pending_;
    std::size_t taken_ = 0;
};

#endif
