// What one VXI-11 link has written but not yet sent as whole lines, and the
// replies it has not yet read. device_write's bytes become SCPI lines;
// device_read takes the reply lines back in pieces of the size asked for,
// each ending with the reasons the protocol defines. Without I/O.
#ifndef KORVATEP_GATEWAY_VXI11_MESSAGES_H
#define KORVATEP_GATEWAY_VXI11_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway {

class Vxi11Messages {
public:
    // The longest line a link may send: the chain drops longer ones.
    static constexpr std::size_t maxLineLength = 4096;

    // Takes a write's bytes and gives the lines they complete: '\n' ends a
    // line (a '\r' before it is dropped), and `end` (the message's last
    // write) ends the last one too. Empty lines are not sent. nullopt when a
    // line grows past maxLineLength: that line is dropped whole.
    std::optional<std::vector<std::string>> write(std::string_view data, bool end);

    // A reply line of the chain, without its terminator; it is read back
    // with a '\n', which ends the message.
    void addReply(std::string_view line);
    bool hasReply() const { return !replies_.empty(); }

    struct Piece {
        std::string data;
        std::int32_t reason = 0;  // the protocol's reason bits
    };
    // The next piece of the oldest unread reply: at most `requestSize`
    // bytes, ending early after `termChar` when one is given. nullopt when
    // no reply waits.
    std::optional<Piece> read(std::size_t requestSize, std::optional<char> termChar);

    // Forgets the unread replies (a new query makes them stale, as on an
    // instrument) or, with clear(), everything.
    void discardReplies();
    void clear();

private:
    std::string partialLine_;
    bool overlong_ = false;  // the partial line passed the limit: dropped up to its end
    std::deque<std::string> replies_;
    std::size_t readOffset_ = 0;  // into replies_.front()
};

}  // namespace gateway

#endif
