#include "reply_conversion.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korvatep {

double decimalReal(const char *reply) { return std::strtod(reply, nullptr); }

long decimalInteger(const char *reply) { return std::strtol(reply, nullptr, 10); }

ViUInt8 registerValue(const char *reply) { return static_cast<ViUInt8>(std::strtoul(reply, nullptr, 10)); }

ViInt32 truncatedReal(const char *reply) {
    const double value = std::trunc(decimalReal(reply));
    if (std::isnan(value)) return 0;
    if (value <= std::numeric_limits<ViInt32>::min()) return std::numeric_limits<ViInt32>::min();
    if (value >= std::numeric_limits<ViInt32>::max()) return std::numeric_limits<ViInt32>::max();
    return static_cast<ViInt32>(value);
}

ReplyHandler storeReal(ViReal64 *out) {
    return [out](std::string_view reply) { *out = decimalReal(reply.data()); };
}

ReplyHandler storeTruncatedReal(ViInt32 *out) {
    return [out](std::string_view reply) { *out = truncatedReal(reply.data()); };
}

ReplyHandler storeText(ViChar *out) {
    return [out](std::string_view reply) {
        std::memcpy(out, reply.data(), reply.size());
        out[reply.size()] = '\0';
    };
}

}  // namespace korvatep
