/*
 * Opens a VISA session to the resource, sets it up for its interface from a table, and reports
 * success only once the chain answers *IDN?. Each exchange writes one line with the interface's
 * line end and, when a reply is wanted, reads until the reply ends. Before each write and read,
 * the session time-out is worked out again from the caller's deadline. VISA status codes become
 * LinkResult values through resultOf, and open closes any earlier session first, so it can be
 * called again after a loss.
 */
#include "visa_link.h"

#include <algorithm>
#include <span>

#include "link_of.h"

namespace gateway {

namespace {

struct AttributeSetting {
    ViAttr attribute;
    ViAttrState value;
};

constexpr ViAttrState carriageReturn = '\r';
constexpr ViAttrState lineFeed = '\n';

// A serial chain runs at 19200 baud, 8N1, lines ended by CR both ways.
constexpr AttributeSetting serialSettings[] = {
    {VI_ATTR_ASRL_BAUD, 19200},
    {VI_ATTR_ASRL_DATA_BITS, 8},
    {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
    {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
    {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE},
    {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_NONE},
    {VI_ATTR_ASRL_END_IN, VI_ASRL_END_TERMCHAR},
    {VI_ATTR_TERMCHAR, carriageReturn},
};
// A LAN socket takes lines ended by LF and answers so.
constexpr AttributeSetting socketSettings[] = {{VI_ATTR_TERMCHAR, lineFeed}, {VI_ATTR_TERMCHAR_EN, VI_TRUE}};
// GPIB ends each message with END.
constexpr AttributeSetting gpibSettings[] = {{VI_ATTR_SEND_END_EN, VI_TRUE}, {VI_ATTR_TERMCHAR_EN, VI_FALSE}};

// A row is chosen by the session's VI_ATTR_INTF_TYPE; GPIB writes no line end because END marks
// each message.
struct InterfaceRow {
    ViUInt16 interface;
    std::span<const AttributeSetting> settings;
    const char *lineEnd;  // what each written line ends with
};

constexpr InterfaceRow interfaces[] = {
    {VI_INTF_ASRL, serialSettings, "\r"},
    {VI_INTF_TCPIP, socketSettings, "\n"},
    {VI_INTF_GPIB, gpibSettings, ""},
};

// The number of bytes asked of each viRead; a longer reply takes several reads.
constexpr std::size_t readChunk = 4096;
constexpr std::size_t longestReply = 1 << 20;  // longer is no reply of this chain

// Maps a failed VISA status through linkOf: Timeout and Lost keep their meaning, and every other
// state gives Done.
LinkResult resultOf(ViStatus status) {
    switch (korvatep::units::linkOf(status)) {
    case korvatep::units::LinkState::Timeout:
        return LinkResult::TimedOut;
    case korvatep::units::LinkState::Lost:
        return LinkResult::Lost;
    case korvatep::units::LinkState::Ok:
    case korvatep::units::LinkState::Missing:
        break;
    }
    return LinkResult::Done;
}

}  // namespace

VisaLink::VisaLink(std::string resource, std::chrono::milliseconds timeout)
    : resource_(std::move(resource)), timeout_(timeout) {}

VisaLink::~VisaLink() { close(); }

// The buffer is zeroed and has the 256 bytes viStatusDesc needs, so it is an empty string if the
// call writes nothing.
std::string VisaLink::statusText(ViStatus status) const {
    ViChar text[256] = {};
    viStatusDesc(resourceManager_, status, text);
    return text;
}

bool VisaLink::open(std::string &why) {
    // Closing first lets open run again on a live or half-open link without leaking the earlier
    // session.
    close();
    ViStatus status = viOpenDefaultRM(&resourceManager_);
    if (status < VI_SUCCESS) {
        why = statusText(status);
        return false;
    }
    status = viOpen(resourceManager_, resource_.c_str(), VI_NULL, static_cast<ViUInt32>(timeout_.count()), &session_);
    if (status < VI_SUCCESS) {
        why = statusText(status);
        close();
        return false;
    }
    ViUInt16 interface = 0;
    // If this query fails, interface stays 0, matches no row, and the resource is refused.
    viGetAttribute(session_, VI_ATTR_INTF_TYPE, &interface);
    const auto row = std::find_if(std::begin(interfaces), std::end(interfaces),
                                  [&](const InterfaceRow &candidate) { return candidate.interface == interface; });
    if (row == std::end(interfaces)) {
        why = "not a serial, GPIB or LAN socket resource";
        close();
        return false;
    }
    for (const AttributeSetting &setting : row->settings) viSetAttribute(session_, setting.attribute, setting.value);
    lineEnd_ = row->lineEnd;
    // This code did not set the new session's time-out, so the remembered value is cleared for
    // setTimeout to compare against.
    timeoutInForce_ = {};
    // The chain must answer before anyone is served; nothing is reset.
    std::string identity;
    const LinkResult checked = exchange("*IDN?", &identity, std::chrono::steady_clock::now() + timeout_);
    if (checked != LinkResult::Done || identity.empty()) {
        why = checked == LinkResult::Lost ? "the link failed during *IDN?" : "the chain does not answer *IDN?";
        close();
        return false;
    }
    return true;
}

void VisaLink::close() {
    // The session is closed before the resource manager, and both are reset to VI_NULL, so a
    // second close does nothing (as from the destructor after a failed open).
    if (session_ != VI_NULL) viClose(session_);
    if (resourceManager_ != VI_NULL) viClose(resourceManager_);
    session_ = VI_NULL;
    resourceManager_ = VI_NULL;
}

// The time-out in force is changed only when it would end too late, or
// more than a little early: each exchange's deadline moves on with the
// clock, and a time-out set anew each time would cost system calls.
bool VisaLink::setTimeout(std::chrono::steady_clock::time_point deadline) {
    constexpr std::chrono::milliseconds earlyEnough{20};
    // The time left is rounded up, so 0.4 ms left is 1 ms and not yet a time-out. With 500 ms in
    // force, 510 ms left keeps it, while 530 or 490 sets it anew.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (left < timeoutInForce_ || left > timeoutInForce_ + earlyEnough) {
        viSetAttribute(session_, VI_ATTR_TMO_VALUE, static_cast<ViAttrState>(left.count()));
        timeoutInForce_ = left;
    }
    return true;
}

LinkResult VisaLink::exchange(std::string_view line, std::string *reply,
                              std::chrono::steady_clock::time_point deadline) {
    // No session, because it was never opened or has been closed, counts as a lost link.
    if (session_ == VI_NULL) return LinkResult::Lost;
    if (!setTimeout(deadline)) return LinkResult::TimedOut;
    std::string text(line);
    text += lineEnd_;
    ViUInt32 written = 0;
    const ViStatus status = viWrite(session_, reinterpret_cast<ViConstBuf>(text.data()),
                                    static_cast<ViUInt32>(text.size()), &written);
    if (status < VI_SUCCESS) return resultOf(status);
    if (reply == nullptr) return LinkResult::Done;
    return readLine(*reply, deadline);
}

LinkResult VisaLink::readLine(std::string &reply, std::chrono::steady_clock::time_point deadline) {
    reply.clear();
    for (;;) {
        if (!setTimeout(deadline)) return LinkResult::TimedOut;
        unsigned char chunk[readChunk];
        ViUInt32 count = 0;
        const ViStatus status = viRead(session_, chunk, readChunk, &count);
        if (status < VI_SUCCESS) return resultOf(status);
        reply.append(reinterpret_cast<const char *>(chunk), count);
        // A read that stops for any reason but a full buffer ends the reply; a full buffer means
        // more may follow. A 10000-byte reply takes reads of 4096, 4096 and 1808 bytes.
        if (status != VI_SUCCESS_MAX_CNT) break;
        if (reply.size() > longestReply) return LinkResult::Lost;
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return LinkResult::Done;
}

}  // namespace gateway
