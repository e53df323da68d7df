#include "transaction.h"

#include <algorithm>

#include "KORVATEP.h"

namespace korvatep {

namespace {
ViStatus transfer(ViSession session, const Exchange &exchange) {
    const std::string_view text = exchange.command.bytes();
    ViUInt32 written = 0;
    const ViStatus writeStatus = viWrite(session, reinterpret_cast<ViConstBuf>(text.data()),
                                         static_cast<ViUInt32>(text.size()), &written);
    if (writeStatus < 0 || !exchange.onReply) return writeStatus;

    ViByte reply[replyBufferSize + 1] = {};
    ViUInt32 received = 0;
    const ViStatus readStatus = viRead(session, reply, replyBufferSize, &received);
    if (readStatus < 0) return readStatus;
    const std::size_t length = std::min<std::size_t>(received, replyBufferSize);
    reply[length] = '\0';
    exchange.onReply({reinterpret_cast<const char *>(reply), length});
    return readStatus;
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
ViStatus runExchanges(ViSession session, std::initializer_list<Exchange> exchanges) {
    ViStatus result = VI_SUCCESS;
    bool failed = false;
    bool accessOpen = false;
    for (const Exchange &exchange : exchanges) {
        if (failed && !(accessOpen && exchange.access == Exchange::Access::Closes)) continue;
        if (exchange.access == Exchange::Access::Opens) accessOpen = true;
        if (exchange.access == Exchange::Access::Closes) accessOpen = false;
        const ViStatus status = transfer(session, exchange);
        if (!failed) {
            result = status;
            failed = status < 0;
        }
    }
    return result;
}
}  // namespace

ViStatus transact(ViSession session, std::initializer_list<Exchange> exchanges, const LockedCheck &check) {
    for (const Exchange &exchange : exchanges) {
        if (exchange.command.refusal() != VI_SUCCESS) return exchange.command.refusal();
    }
    return underLock(session, [&] {
        if (check) {
            if (const ViStatus status = check(); status < 0) return status;
        }
        return runExchanges(session, exchanges);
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
