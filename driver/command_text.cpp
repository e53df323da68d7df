/*
 * Builds the text piece by piece in one buffer and stops at the first refused piece. It keeps two
 * refusals, one for the bare text and one for the text plus a two-byte line end, because a fit
 * without a terminator may not fit with one. The caller picks the refusal that matches its
 * session's terminator before asking for bytes().
 */
#include "command_text.h"

#include <algorithm>
#include <cstdio>

#include "KORVATEP.h"

namespace korvatep {

namespace {
bool isCommandSafe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, DEL and ';' are refused. The unsigned cast keeps bytes above 0x7F from
    // comparing as negative, so they pass.
    return byte >= 0x20 && byte != 0x7F && c != ';';
}
}  // namespace

bool isValidChannel(const char *channel) {
    if (channel == nullptr) return false;
    // An empty channel passes because the loop never runs; only null is refused.
    for (const char *c = channel; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

CommandText::CommandText(std::string_view root, const char *channel, std::string_view header,
                         std::initializer_list<Value> values, std::size_t bufferSize)
    : limit_(std::min(bufferSize, sizeof buffer_) - 1) {
    appendFixed(root);
    if (!isValidChannel(channel)) {
        refuse(channelArgument);
        return;
    }
    appendArgument(channel, channelArgument);
    appendFixed(header);
    for (const Value &value : values) appendValue(value);
}

std::string CommandText::bytes(std::string_view terminator) const {
    std::string text(buffer_, length_);
    text += terminator;
    return text;
}

void CommandText::refuse(ArgumentPosition argument) {
    // The parameter statuses are consecutive, so argument 2 gives VI_ERROR_PARAMETER2. Each field
    // keeps only its earliest refusal.
    const ViStatus status = VI_ERROR_PARAMETER1 + (argument - 1);
    if (refusal_ == VI_SUCCESS) refusal_ = status;
    if (refusalWithLineEnd_ == VI_SUCCESS) refusalWithLineEnd_ = status;
}

void CommandText::appendFixed(std::string_view piece) {
    // Fixed pieces fit on their own; when one no longer fits, the argument
    // before it made the text too long.
    appendArgument(piece, lastArgument_);
}

void CommandText::appendArgument(std::string_view piece, ArgumentPosition argument) {
    if (refusal_ != VI_SUCCESS) return;
    lastArgument_ = argument;
    // length_ never exceeds limit_, so this subtraction cannot wrap.
    if (piece.size() > limit_ - length_) {
        refuse(argument);
        return;
    }
    // The first piece that leaves no room for "\r\n" refuses the text that
    // would end in it, as it refuses the other text when it leaves no room.
    if (refusalWithLineEnd_ == VI_SUCCESS && piece.size() + lineEndSize > limit_ - length_) {
        // Appending goes on after this, so the bare text is still built whole.
        refusalWithLineEnd_ = VI_ERROR_PARAMETER1 + (argument - 1);
    }
    piece.copy(buffer_ + length_, piece.size());
    length_ += piece.size();
}

void CommandText::appendValue(const Value &value) {
    if (refusal_ != VI_SUCCESS) return;
    if (value.kind == Value::Kind::Text) {
        if (value.text == nullptr) return refuse(value.argument);
        for (const char *c = value.text; *c != '\0'; ++c) {
            if (!isCommandSafe(*c)) return refuse(value.argument);
        }
        return appendArgument(value.text, value.argument);
    }
    char formatted[valueBufferSize];
    const int length = value.kind == Value::Kind::Real
                           ? std::snprintf(formatted, sizeof formatted, value.format, value.real)
                           : std::snprintf(formatted, sizeof formatted, value.format, value.integer);
    // A negative result means the format failed, and a result that fills the 80-byte buffer means
    // the text was cut off, as with 1e80 under "%f". Either is refused rather than sent partly.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof formatted) return refuse(value.argument);
    appendArgument({formatted, static_cast<std::size_t>(length)}, value.argument);
}

}  // namespace korvatep
