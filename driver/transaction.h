// The one command transport every driver operation follows: take the
// session's exclusive lock, send the texts (reading a reply after each
// query), release the lock exactly once, and report by one precedence: a
// failing release wins, otherwise the first failure, otherwise the last
// transfer's status. A positive status of the lock or the release is never
// returned.
#ifndef KORVATEP_TRANSACTION_H
#define KORVATEP_TRANSACTION_H

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "command_text.h"
#include "visatype.h"

namespace korvatep {

inline constexpr ViUInt32 lockTimeoutMs = 7000;
inline constexpr std::size_t replyBufferSize = 128;

// Receives the bytes one read delivered; a NUL follows them. Runs only
// after a successful read, so outputs are never written by a failed call.
// A negative status refuses the reply (the handler then stores nothing)
// and is the exchange's result.
using ReplyHandler = std::function<ViStatus(std::string_view reply)>;

// One text of a transaction, and for a query what to do with its reply.
struct Exchange {
    // Once an exchange that opens access has been attempted, the one that
    // closes it is sent even after a failure, so that no access right is
    // left open on the instrument.
    enum class Access { Unchanged, Opens, Closes };

    CommandText command;
    ReplyHandler onReply = {};
    Access access = Access::Unchanged;
};

// Runs `body` under the session's exclusive lock (nested locks are fine:
// VISA counts them per session). A lock that is not granted is returned at
// once and nothing else happens.
ViStatus underLock(ViSession session, const std::function<ViStatus()> &body);

// Checked while the lock is held, before the first text is sent: a
// negative status is the call's result and nothing is sent.
using LockedCheck = std::function<ViStatus()>;

// The set, query and sequence forms. A refused text refuses the whole call
// before anything is locked or sent. Otherwise the texts go out in order
// under one lock; a negative status ends the sequence (except for closing
// access, above).
ViStatus transact(ViSession session, std::initializer_list<Exchange> exchanges, const LockedCheck &check = {});

inline ViStatus sendCommand(ViSession session, const CommandText &command) { return transact(session, {{command}}); }
inline ViStatus sendQuery(ViSession session, const CommandText &command, ReplyHandler onReply) {
    return transact(session, {{command, std::move(onReply)}});
}

using Member = std::function<ViStatus()>;

// The composite form: other driver operations called in turn under an
// outer lock, each taking its own nested lock; a negative status ends it.
ViStatus composite(ViSession session, const char *channel, const std::vector<Member> &members);

}  // namespace korvatep

#endif
