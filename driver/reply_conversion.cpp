/*
 * Turns reply text into typed values and wraps each conversion in a ReplyHandler, which the
 * transaction code calls after a successful read. The C-library conversions read the reply's data,
 * which the transaction ends with a NUL, and give 0 when no number leads. leadingDecimal is the
 * strict form used for readings, and storeReading records each reply it refuses per session, for
 * the status message.
 */
#include "reply_conversion.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "KORVATEP.h"
#include "refused_replies.h"

namespace korvatep {

double decimalReal(const char *reply) { return std::strtod(reply, nullptr); }

long decimalInteger(const char *reply) { return std::strtol(reply, nullptr, 10); }

// The cast keeps the low 8 bits, so a reply of 300 becomes 44.
ViUInt8 registerValue(const char *reply) { return static_cast<ViUInt8>(std::strtoul(reply, nullptr, 10)); }

// For 12.9 the result is 12 and for -3.7 it is -3; NaN gives 0, and 1e12 is held at the ViInt32
// maximum.
ViInt32 truncatedReal(const char *reply) {
    const double value = std::trunc(decimalReal(reply));
    if (std::isnan(value)) return 0;
    if (value <= std::numeric_limits<ViInt32>::min()) return std::numeric_limits<ViInt32>::min();
    if (value >= std::numeric_limits<ViInt32>::max()) return std::numeric_limits<ViInt32>::max();
    return static_cast<ViInt32>(value);
}

std::optional<double> leadingDecimal(std::string_view reply) {
    const auto digitAt = [&reply](std::size_t at) { return at < reply.size() && reply[at] >= '0' && reply[at] <= '9'; };
    std::size_t at = reply.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string_view::npos) return std::nullopt;
    const bool negative = reply[at] == '-';
    if (reply[at] == '-' || reply[at] == '+') ++at;
    // A digit, or a point followed by a digit, must come first, which refuses inf, nan, a lone
    // sign or a lone point. For " -12.5V" the sign is skipped, from_chars reads 12.5 and the
    // result is negated.
    if (!digitAt(at) && !(at < reply.size() && reply[at] == '.' && digitAt(at + 1))) return std::nullopt;
    if (reply[at] == '0' && at + 1 < reply.size() && (reply[at + 1] == 'x' || reply[at + 1] == 'X')) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(reply.data() + at, reply.data() + reply.size(), value, std::chars_format::general);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

ReplyHandler storeReal(ViReal64 *out) {
    return [out](std::string_view reply) {
        *out = decimalReal(reply.data());
        return VI_SUCCESS;
    };
}

ReplyHandler storeReading(ViSession session, ViReal64 *out) {
    return [session, out](std::string_view reply) -> ViStatus {
        const std::optional<double> value = leadingDecimal(reply);
        if (!value) {
            noteRefusedReply(session, reply);
            return KORVATEP_ERROR_NOT_A_NUMBER;
        }
        *out = *value;
        return VI_SUCCESS;
    };
}

ReplyHandler storeTruncatedReal(ViInt32 *out) {
    return [out](std::string_view reply) {
        *out = truncatedReal(reply.data());
        return VI_SUCCESS;
    };
}

ReplyHandler storeText(ViChar *out) {
    return [out](std::string_view reply) {
        std::memcpy(out, reply.data(), reply.size());
        out[reply.size()] = '\0';
        return VI_SUCCESS;
    };
}

}  // namespace korvatep
