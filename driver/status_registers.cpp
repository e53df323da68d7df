// Status registers as values and decoded texts, the error queue, and the
// descriptions of status codes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "KORVATEP.h"
#include "refused_replies.h"
#include "reply_conversion.h"
#include "transaction.h"

using namespace korvatep;

namespace {

// Pairs a register mask with the label printed when that bit is set.
struct BitName {
    ViUInt8 bit;
    const char *name;
};

// Entries run from the low bit to the high one, which fixes the order of names in the text. The
// last entry carries no separator, and bits absent here, such as 0x01, add no name.
constexpr BitName statusByteBits[] = {
    {0x02, "Protection Event, "}, {0x04, "Error Event Message, "}, {0x10, "Message Available, "},
    {0x20, "Event Status, "},     {0x40, "Request Service"},
};

constexpr BitName standardEventBits[] = {
    {0x01, "Operation Complete, "},     {0x04, "Query Error, "},
    {0x08, "Device Error, "},           {0x10, "Execution Error (Range), "},
    {0x20, "Command Error (Syntax), "}, {0x80, "Power On"},
};

constexpr BitName protectionBits[] = {
    {0x01, "Constant Voltage, "},
    {0x02, "Constant Current, "},
    {0x04, "Hardware Fault, "},
    {0x08, "OVP, "},
    {0x10, "OTP, "},
    {0x20, "Ext. Shutdown, "},
    {0x40, "Foldback Mode, "},
    {0x80, "Programming Error"},
};

struct StatusMessage {
    ViStatus code;
    const char *message;
};

// Descriptions used only for codes that viStatusDesc reports as unknown.
constexpr StatusMessage statusMessages[] = {
    {VI_WARN_NSUP_ID_QUERY, "WARNING: ID Query not supported"},
    {VI_WARN_NSUP_RESET, "WARNING: Reset not supported"},
    {VI_WARN_NSUP_SELF_TEST, "WARNING: Self-test not supported"},
    {VI_WARN_NSUP_ERROR_QUERY, "WARNING: Error Query not supported"},
    {VI_WARN_NSUP_REV_QUERY, "WARNING: Revision Query not supported"},
    {VI_ERROR_PARAMETER1, "ERROR: Parameter 1 out of range"},
    {VI_ERROR_PARAMETER2, "ERROR: Parameter 2 out of range"},
    {VI_ERROR_PARAMETER3, "ERROR: Parameter 3 out of range"},
    {VI_ERROR_PARAMETER4, "ERROR: Parameter 4 out of range"},
    {VI_ERROR_PARAMETER5, "ERROR: Parameter 5 out of range"},
    {VI_ERROR_PARAMETER6, "ERROR: Parameter 6 out of range"},
    {VI_ERROR_PARAMETER7, "ERROR: Parameter 7 out of range"},
    {VI_ERROR_PARAMETER8, "ERROR: Parameter 8 out of range"},
    {VI_ERROR_FAIL_ID_QUERY, "ERROR: Identification query failed"},
    {VI_ERROR_INV_RESPONSE, "ERROR: Interpreting instrument response"},
    {KORVATEP_ERROR_FILE_OPEN, "ERROR: Opening the specified file"},
    {KORVATEP_ERROR_FILE_WRITE, "ERROR: Writing to the specified file"},
    {KORVATEP_ERROR_INTERPRETING_RESPONSE, "ERROR: Interpreting the instrument's response"},
    {KORVATEP_ERROR_NOT_A_NUMBER, "ERROR: The instrument's reply is not a number"},
};

// "00" for zero, else "%02X - " and the names of the set bits; the last
// name's separator is cut, so that no trailing comma or blank remains.
std::string registerText(ViUInt8 value, std::span<const BitName> names) {
    // For 0x24 with standardEventBits the text becomes "24 - Query Error, Command Error (Syntax),
    // " and the cut below leaves "24 - Query Error, Command Error (Syntax)".
    if (value == 0) return "00";
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X - ", value);
    std::string text = hex;
    for (const BitName &name : names) {
        if (value & name.bit) text += name.name;
    }
    // The test looks at the second-last character, so a text that ends in a name without a
    // separator, such as Power On, is left whole.
    if (text.size() >= 2 && text[text.size() - 2] == ',') text.resize(text.size() - 2);
    return text;
}

// The handler writes both outputs: the register's low 8 bits to value, and the decoded text with
// its NUL to text, which must hold the longest combination of names.
ViStatus registerQuery(ViSession session, const CommandText &command, std::span<const BitName> names, ViUInt8 *value,
                       ViChar text[]) {
    return sendQuery(session, command, [=](std::string_view reply) {
        *value = registerValue(reply.data());
        const std::string decoded = registerText(*value, names);
        std::memcpy(text, decoded.c_str(), decoded.size() + 1);
        return VI_SUCCESS;
    });
}

// The error number leads the reply; the message starts two characters after
// its first comma (past the comma and the opening quote or blank).
void storeErrorEntry(std::string_view reply, ViInt32 *errorNumber, ViChar message[]) {
    // A reply with no leading number leaves errorNumber unchanged; the text is still stored.
    char *end = nullptr;
    const long number = std::strtol(reply.data(), &end, 10);
    if (end != reply.data()) *errorNumber = static_cast<ViInt32>(number);
    const std::size_t comma = reply.find(',');
    // For -113,"Undefined header" the number is -113 and the text starts at U, past the comma and
    // the quote. With no comma, the stored text is empty.
    const std::size_t start = comma == std::string_view::npos ? reply.size() : std::min(comma + 2, reply.size());
    storeText(message)(reply.substr(start));
}

}  // namespace

extern "C" {

ViStatus KORVATEP_StatusByteQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]) {
    // Each register query pairs a header and suffix with the table that names its bits; the enable
    // forms share the table of the register they mask.
    return registerQuery(session, {"*STB", channel, "?"}, statusByteBits, value, text);
}
ViStatus KORVATEP_StandEventQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]) {
    return registerQuery(session, {"*ESR", channel, "?"}, standardEventBits, value, text);
}
ViStatus KORVATEP_StandEventEnableQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]) {
    return registerQuery(session, {"*ESE", channel, "?"}, standardEventBits, value, text);
}
ViStatus KORVATEP_ProtEventQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]) {
    return registerQuery(session, {"STATUS", channel, ":PROTECTION:EVENT?"}, protectionBits, value, text);
}
ViStatus KORVATEP_ProtEventEnableQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]) {
    return registerQuery(session, {"STATUS", channel, ":PROTECTION:ENABLE?"}, protectionBits, value, text);
}
ViStatus KORVATEP_ProtCondQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]) {
    return registerQuery(session, {"STATUS", channel, ":PROTECTION:CONDITION?"}, protectionBits, value, text);
}
ViStatus KORVATEP_ServiceReqEnableQuery(ViSession session, const ViChar channel[], ViUInt8 *value, ViChar text[]) {
    return registerQuery(session, {"*SRE", channel, "?"}, statusByteBits, value, text);
}

ViStatus KORVATEP_errorQuery(ViSession session, ViInt32 *errorNumber, ViChar errorMessage[]) {
    // The error queue query is built with empty second and third parts, so it carries no channel.
    return sendQuery(session, {"SYSTEM:ERROR?", "", ""},
                     [=](std::string_view reply) {
                         storeErrorEntry(reply, errorNumber, errorMessage);
                         return VI_SUCCESS;
                     });
}

ViStatus KORVATEP_errorMessage(ViSession session, ViStatus statusCode, ViChar message[]) {
    // VISA's own description is tried first, and any result other than VI_WARN_UNKNOWN_STATUS,
    // whether success or failure, is returned as it stands.
    const ViStatus visaStatus = viStatusDesc(session, statusCode, message);
    if (visaStatus != VI_WARN_UNKNOWN_STATUS) return visaStatus;
    for (const StatusMessage &entry : statusMessages) {
        if (entry.code == statusCode) {
            std::strcpy(message, entry.message);
            // Only the not-a-number code gets the session's last refused reply appended, giving
            // for example ERROR: The instrument's reply is not a number: "ABC". Reading the note
            // does not remove it.
            const std::string reply = statusCode == KORVATEP_ERROR_NOT_A_NUMBER ? refusedReplyOf(session) : "";
            if (!reply.empty()) std::sprintf(message + std::strlen(message), ": %s", reply.c_str());
            return VI_SUCCESS;
        }
    }
    // The code is shown as its 32-bit pattern, so -1 prints as Unknown Error 0xFFFFFFFF, and the
    // warning tells the caller that no description was found.
    std::sprintf(message, "Unknown Error 0x%08lX", static_cast<unsigned long>(static_cast<ViUInt32>(statusCode)));
    return VI_WARN_UNKNOWN_STATUS;
}

}  // extern "C"
