// The one link from the gateway to the chain. The core holds it alone and
// uses it from its link thread only.
#ifndef KORVATEP_GATEWAY_DOWNSTREAM_LINK_H
#define KORVATEP_GATEWAY_DOWNSTREAM_LINK_H

#include <chrono>
#include <string>
#include <string_view>

namespace gateway {

enum class LinkState { Connecting, Up, Down };

// How one exchange on the link ended.
enum class LinkResult { Done, TimedOut, Lost };

class DownstreamLink {
public:
    virtual ~DownstreamLink() = default;

    // Opens the link (never resetting the chain) and checks that the chain
    // answers. On failure, `why` says what went wrong.
    virtual bool open(std::string &why) = 0;
    virtual void close() = 0;
    // Writes one line with the terminator the link needs; when `reply` is
    // given, reads one reply line into it (its terminator removed). The
    // exchange ends by `deadline` at the latest.
    virtual LinkResult exchange(std::string_view line, std::string *reply,
                                std::chrono::steady_clock::time_point deadline) = 0;
    // What the link is, for the log ("ASRL/dev/pts/3::INSTR").
    virtual std::string name() const = 0;
};

}  // namespace gateway

#endif
