// The last reply each session refused as a reading, so that the status's
// message can name it: the status alone cannot carry the reply, and the
// caller asks for the message after the call.
#ifndef KORVATEP_REFUSED_REPLIES_H
#define KORVATEP_REFUSED_REPLIES_H

#include <string>
#include <string_view>

#include "visatype.h"

namespace korvatep {

void noteRefusedReply(ViSession session, std::string_view reply);
// The reply as printable text in quotes (control bytes as \xNN, the
// terminator removed, cut at a length that fits a message); empty when
// none was noted.
std::string refusedReplyOf(ViSession session);
void forgetRefusedReply(ViSession session);

}  // namespace korvatep

#endif
