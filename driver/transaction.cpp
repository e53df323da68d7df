#include "transaction.h"

#include <algorithm>
#include <chrono>

#include "KORVATEP.h"
#include "interface_kind.h"

namespace korvatep {

namespace {

// Reads and drops the rest of a reply whose first read ended by count, up
// to its end (termination character or END), so that the next query meets
// its own reply. Each read stops at the end of the reply, so nothing of a
// later one is taken; together they wait no longer than one session
// time-out. VI_SUCCESS, or the failure that stopped it: a read's own, or
// VI_ERROR_TMO when the reply did not end in time, after which the session
// is cleared, since the instrument is still sending.
ViStatus discardRestOfReply(ViSession session) {
    using Clock = std::chrono::steady_clock;
    ViUInt32 timeoutMs = 0;
    if (const ViStatus status = viGetAttribute(session, VI_ATTR_TMO_VALUE, &timeoutMs); status < 0) return status;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ViByte scratch[replyBufferSize];
    ViStatus status = VI_SUCCESS_MAX_CNT;
    bool endless = false;
    while (status == VI_SUCCESS_MAX_CNT) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            endless = true;
            break;
        }
        viSetAttribute(session, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(left));
        ViUInt32 received = 0;
        status = viRead(session, scratch, sizeof scratch, &received);
    }
    viSetAttribute(session, VI_ATTR_TMO_VALUE, timeoutMs);
    if (endless) {
        viClear(session);
        return VI_ERROR_TMO;
    }
    return status < 0 ? status : VI_SUCCESS;
}

ViStatus transfer(ViSession session, const Exchange &exchange, std::string_view terminator) {
    const std::string text = exchange.command.bytes(terminator);
    ViUInt32 written = 0;
    const ViStatus writeStatus =
        viWrite(session, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &written);
    if (writeStatus < 0 || !exchange.onReply) return writeStatus;

    ViByte reply[replyBufferSize + 1] = {};
    ViUInt32 received = 0;
    const ViStatus readStatus = viRead(session, reply, replyBufferSize, &received);
    if (readStatus < 0) return readStatus;
    // An over-long reply: its first 128 bytes are the answer, the rest must
    // not become the next query's. Converted only once the reply is whole.
    if (readStatus == VI_SUCCESS_MAX_CNT) {
        if (const ViStatus status = discardRestOfReply(session); status < 0) return status;
    }
    const std::size_t length = std::min<std::size_t>(received, replyBufferSize);
    reply[length] = '\0';
    const ViStatus handled = exchange.onReply({reinterpret_cast<const char *>(reply), length});
    return handled < 0 ? handled : readStatus;
}
}  // namespace

ViStatus underLock(ViSession session, const std::function<ViStatus()> &body) {
    const ViStatus lockStatus = viLock(session, VI_EXCLUSIVE_LOCK, lockTimeoutMs, VI_NULL, VI_NULL);
    if (lockStatus < 0) return lockStatus;
    const ViStatus bodyStatus = body();
    const ViStatus unlockStatus = viUnlock(session);
    return unlockStatus < 0 ? unlockStatus : bodyStatus;
}

namespace {
ViStatus runExchanges(ViSession session, std::initializer_list<Exchange> exchanges, std::string_view terminator) {
    ViStatus result = VI_SUCCESS;
    bool failed = false;
    bool accessOpen = false;
    for (const Exchange &exchange : exchanges) {
        if (failed && !(accessOpen && exchange.access == Exchange::Access::Closes)) continue;
        if (exchange.access == Exchange::Access::Opens) accessOpen = true;
        if (exchange.access == Exchange::Access::Closes) accessOpen = false;
        const ViStatus status = transfer(session, exchange, terminator);
        if (!failed) {
            result = status;
            failed = status < 0;
        }
    }
    return result;
}
}  // namespace

ViStatus transact(ViSession session, std::initializer_list<Exchange> exchanges, const LockedCheck &check) {
    const std::string_view terminator = commandTerminatorOf(session);
    for (const Exchange &exchange : exchanges) {
        if (const ViStatus refusal = exchange.command.refusal(terminator); refusal != VI_SUCCESS) return refusal;
    }
    return underLock(session, [&] {
        if (check) {
            if (const ViStatus status = check(); status < 0) return status;
        }
        return runExchanges(session, exchanges, terminator);
    });
}

ViStatus composite(ViSession session, const char *channel, const std::vector<Member> &members) {
    if (!isValidChannel(channel)) return VI_ERROR_PARAMETER2;
    return underLock(session, [&] {
        ViStatus status = VI_SUCCESS;
        for (const Member &member : members) {
            status = member();
            if (status < 0) break;
        }
        return status;
    });
}

}  // namespace korvatep
