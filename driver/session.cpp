// Opening, verifying and closing a driver session, and the IEEE 488.2
// common operations reset, clear, identification and revision.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "KORVATEP.h"
#include "interface_kind.h"
#include "refused_replies.h"
#include "reply_conversion.h"
#include "transaction.h"
#include "uimessage.h"

using namespace korvatep;

namespace {

constexpr const char *errorTitle = "KORVATEP Error";
constexpr const char *expectedMaker = "BALMIQUE";
constexpr std::size_t makerLength = 8;
constexpr const char *driverRevisionText = "V1.05, 04/01/2008, CVI 8.5.0";
constexpr ViUInt32 sessionTimeoutMs = 7000;
constexpr ViUInt32 lanTimeoutMs = 8000;
constexpr ViAttrState carriageReturn = 13;

struct AttributeSetting {
    ViAttr attribute;
    ViAttrState value;
};

constexpr AttributeSetting serialSettings[] = {
    {VI_ATTR_ASRL_BAUD, 19200},
    {VI_ATTR_ASRL_DATA_BITS, 8},
    {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
    {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
    {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE},
    {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR},
    {VI_ATTR_TERMCHAR, carriageReturn},
};

constexpr AttributeSetting lanSocketSettings[] = {
    {VI_ATTR_TMO_VALUE, lanTimeoutMs},   {VI_ATTR_MAX_QUEUE_LENGTH, 50},   {VI_ATTR_SEND_END_EN, VI_TRUE},
    {VI_ATTR_TERMCHAR_EN, VI_TRUE},      {VI_ATTR_DMA_ALLOW_EN, VI_FALSE}, {VI_ATTR_FILE_APPEND_EN, VI_FALSE},
    {VI_ATTR_TCPIP_KEEPALIVE, VI_FALSE},
};

// The statuses of these settings are not examined: a backend that lacks
// one still talks to the instrument.
template <std::size_t N>
void applySettings(ViSession session, const AttributeSetting (&settings)[N]) {
    for (const AttributeSetting &setting : settings) viSetAttribute(session, setting.attribute, setting.value);
}

// The status is shown as its unsigned bit pattern, so a negative VISA error prints as eight hex
// digits.
void showOpenFailure(const char *operation, ViStatus status) {
    char message[80];
    std::snprintf(message, sizeof message, "%s - %08X", operation, static_cast<unsigned>(status));
    MessagePopup(errorTitle, message);
}

// Compares the first makerLength characters after upper-casing them, so the match ignores case. A
// reply shorter than that stops at its NUL and fails without reading past it.
bool isFromExpectedMaker(const char *idReply) {
    for (std::size_t i = 0; i < makerLength; ++i) {
        const auto c = static_cast<unsigned char>(idReply[i]);
        if (c == '\0' || std::toupper(c) != expectedMaker[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" {

ViStatus KORVATEP_init(ViConstRsrc resourceName, ViBoolean idQueryFlag, ViBoolean resetFlag, ViPSession session) {
    // Both pointers are checked before any VISA session is opened, so these returns leave nothing
    // to close.
    if (resourceName == nullptr) return VI_ERROR_PARAMETER1;
    if (session == nullptr) return VI_ERROR_PARAMETER4;

    ViSession resourceManager = VI_NULL;
    ViStatus status = viOpenDefaultRM(&resourceManager);
    if (status < 0) {
        showOpenFailure("viOpenDefaultRM", status);
        return status;
    }
    status = viOpen(resourceManager, resourceName, VI_NULL, 0, session);
    if (status < 0) {
        showOpenFailure("viOpen", status);
        viClose(resourceManager);
        return status;
    }

    // Set before the per-kind settings so that lanSocketSettings, applied after it, replaces this
    // timeout with lanTimeoutMs for a LAN socket session.
    viSetAttribute(*session, VI_ATTR_TMO_VALUE, sessionTimeoutMs);
    // The kind stays with this session alone: other open sessions keep
    // their own terminators, whatever is opened after them.
    switch (interfaceKindOf(resourceName)) {
    case InterfaceKind::Serial:
        applySettings(*session, serialSettings);
        break;
    case InterfaceKind::LanSocket:
        applySettings(*session, lanSocketSettings);
        break;
    case InterfaceKind::Gpib:
        break;
    }

    if (idQueryFlag) {
        // One byte more than replyBufferSize, the room storeText needs for the longest reply and
        // its NUL.
        ViChar idReply[replyBufferSize + 1] = {};
        status = KORVATEP_idQuery(*session, "1", idReply);
        if (status < 0) return KORVATEP_initCleanUp(resourceManager, session, status);
        // A reply that does not start with the expected maker text ends the open with
        // VI_ERROR_FAIL_ID_QUERY, and both sessions are closed.
        if (!isFromExpectedMaker(idReply)) {
            return KORVATEP_initCleanUp(resourceManager, session, VI_ERROR_FAIL_ID_QUERY);
        }
    }
    if (resetFlag) {
        // Only a failed reset closes the session: a completion code is
        // success, and callers take any non-negative status as an open session.
        status = KORVATEP_reset(*session, "1");
        if (status < 0) return KORVATEP_initCleanUp(resourceManager, session, status);
    }
    // The last status obtained, from viOpen, the identification query or the reset, so a positive
    // completion or warning code is passed back to the caller.
    return status;
}

// Closes the instrument session before its resource manager and nulls the caller's handle, so a
// failed open leaves no handle that looks usable.
ViStatus KORVATEP_initCleanUp(ViSession rmSession, ViPSession session, ViStatus currentStatus) {
    viClose(*session);
    viClose(rmSession);
    *session = VI_NULL;
    return currentStatus;
}

ViStatus KORVATEP_close(ViSession session) {
    ViSession resourceManager = VI_NULL;
    // The resource manager is fetched first because the session must still be open to read it. If
    // either attribute read fails, nothing is closed or freed.
    ViStatus status = viGetAttribute(session, VI_ATTR_RM_SESSION, &resourceManager);
    if (status < 0) return status;
    ViAddr userData = nullptr;
    status = viGetAttribute(session, VI_ATTR_USER_DATA, &userData);
    if (status < 0) return status;
    std::free(userData);
    // Drops the noted refused reply, so a later session given the same handle value does not
    // report this one's reply.
    forgetRefusedReply(session);
    status = viClose(session);
    // Only the instrument session's close status is returned; the resource manager's is not
    // examined.
    viClose(resourceManager);
    return status;
}

ViStatus KORVATEP_reset(ViSession session, const ViChar channel[]) {
    return transact(session, {{CommandText("*RST", channel, "")}});
}

ViStatus KORVATEP_clear(ViSession session, const ViChar channel[]) {
    return transact(session, {{CommandText("*CLS", channel, "")}});
}

ViStatus KORVATEP_idQuery(ViSession session, const ViChar channel[], ViChar idText[]) {
    // The whole identification reply is copied into idText, which needs room for replyBufferSize
    // bytes and a NUL.
    return transact(session, {{CommandText("*IDN", channel, "?"), storeText(idText)}});
}

ViStatus KORVATEP_revisionQuery(ViSession session, const ViChar channel[], ViChar driverRevision[],
                                ViChar instrumentRevision[]) {
    // The instrument revision is whatever follows the third comma of the
    // identification reply; a reply with fewer fields has none to give.
    const auto storeRevisions = [=](std::string_view reply) {
        // For a reply A,B,C,D the start ends just past the third comma and the revision is D. For
        // A,B the second and third searches fail, so start becomes the reply's size and the
        // revision is empty.
        std::size_t start = 0;
        for (int comma = 0; comma < 3; ++comma) {
            const std::size_t found = reply.find(',', start);
            start = found == std::string_view::npos ? reply.size() : found + 1;
        }
        const std::string_view revision = reply.substr(start);
        storeText(instrumentRevision)(revision);
        std::strcpy(driverRevision, driverRevisionText);
        return VI_SUCCESS;
    };
    return transact(session, {{CommandText("*IDN", channel, "?", {}, revisionCommandBufferSize), storeRevisions}});
}

}  // extern "C"
