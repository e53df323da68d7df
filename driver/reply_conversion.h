// How replies become results. Numbers are read from the start of the reply
// (leading white space skipped, reading stops at the first character that
// does not fit, so the line terminator needs no removal); a reply that does
// not begin with a number gives 0.
#ifndef KORVATEP_REPLY_CONVERSION_H
#define KORVATEP_REPLY_CONVERSION_H

#include <string_view>

#include "transaction.h"
#include "visatype.h"

namespace korvatep {

double decimalReal(const char *reply);     // as atof
long decimalInteger(const char *reply);    // as atoi, without its overflow hazard
ViUInt8 registerValue(const char *reply);  // as strtoul in base 10, low 8 bits
ViInt32 truncatedReal(const char *reply);  // decimalReal toward zero, held in range

// Handlers that store a converted reply through an out-parameter.
ReplyHandler storeReal(ViReal64 *out);
ReplyHandler storeTruncatedReal(ViInt32 *out);
ReplyHandler storeText(ViChar *out);  // the whole reply and a NUL: room for 129

// A decimal integer stored in the low bits of a narrower out-parameter.
template <typename Integer>
ReplyHandler storeInteger(Integer *out) {
    return [out](std::string_view reply) { *out = static_cast<Integer>(decimalInteger(reply.data())); };
}

}  // namespace korvatep

#endif
