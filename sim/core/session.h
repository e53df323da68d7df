// One client's conversation with the chain: received bytes in, replies out.
// The faults a client wants to test against are applied here, so that every
// transport offers them alike.
#ifndef KORVATEP_SIM_SESSION_H
#define KORVATEP_SIM_SESSION_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chain.h"
#include "command_table.h"
#include "line_framer.h"
#include "trace.h"

namespace sim {

struct FaultOptions {
    long delayMs = 0;                      // every reply waits this long (applied by the transport)
    std::vector<std::string> neverAnswer;  // queries such as "MEAS:VOLT?" that get no reply
    long closeAfter = 0;                   // close the connection after this many lines; 0 never
    long garbageEvery = 0;                 // every n-th reply is replaced by garbage; 0 never
    std::size_t overlongReply = 0;         // pad every reply to this many bytes; 0 never
};

class Session {
public:
    Session(Chain &chain, const FaultOptions &faults, std::string replyTerminator, Trace *trace, std::string name);

    // The replies to the complete lines among `bytes`, each with its terminator.
    std::vector<std::string> receive(std::string_view bytes);

    // The fault of closing after n lines has struck: the transport closes
    // the connection once the replies are out, and nothing more is read.
    bool closeRequested() const { return closeRequested_; }

    const std::string &name() const { return name_; }

    // The last line answered addressed a unit beyond the first.
    bool lastReplyRelayed() const { return lastReplyRelayed_; }

private:
    std::string replyFor(const std::string &line, bool &answered, bool &relayed);
    std::string disturb(std::string reply);

    Chain &chain_;
    const FaultOptions &faults_;
    std::vector<const CommandRow *> silentQueries_;
    std::string terminator_;
    Trace *trace_;
    std::string name_;
    LineFramer framer_;
    long linesReceived_ = 0;
    long repliesSent_ = 0;
    bool closeRequested_ = false;
    bool lastReplyRelayed_ = false;
};

}  // namespace sim

#endif
