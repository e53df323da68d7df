// How replies become results. Numbers are read from the start of the reply
// (leading white space skipped, reading stops at the first character that
// does not fit, so the line terminator needs no removal). A real-valued
// reading must begin with a finite decimal number; elsewhere a reply that
// does not begin with a number gives 0.
#ifndef KORVATEP_REPLY_CONVERSION_H
#define KORVATEP_REPLY_CONVERSION_H

#include <optional>
#include <string_view>

#include "transaction.h"
#include "visatype.h"

namespace korvatep {

double decimalReal(const char *reply);     // as atof
long decimalInteger(const char *reply);    // as atoi, without its overflow hazard
ViUInt8 registerValue(const char *reply);  // as strtoul in base 10, low 8 bits
ViInt32 truncatedReal(const char *reply);  // decimalReal toward zero, held in range
// The decimal number the reply begins with; none for a reply that begins
// otherwise (empty, letters, control bytes), a hexadecimal form, inf or nan,
// or a number beyond the double's range.
std::optional<double> leadingDecimal(std::string_view reply);

// Handlers that store a converted reply through an out-parameter.
ReplyHandler storeReal(ViReal64 *out);
// A reading: its leading decimal number, or KORVATEP_ERROR_NOT_A_NUMBER with
// nothing stored and the reply noted for the session's message.
ReplyHandler storeReading(ViSession session, ViReal64 *out);
ReplyHandler storeTruncatedReal(ViInt32 *out);
ReplyHandler storeText(ViChar *out);  // the whole reply and a NUL: room for 129

// A decimal integer stored in the low bits of a narrower out-parameter.
template <typename Integer>
ReplyHandler storeInteger(Integer *out) {
    return [out](std::string_view reply) {
        *out = static_cast<Integer>(decimalInteger(reply.data()));
        return VI_SUCCESS;
    };
}

}  // namespace korvatep

#endif
