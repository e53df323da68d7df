#include "command_text.h"

#include <algorithm>
#include <cstdio>

#include "KORVATEP.h"
#include "interface_kind.h"

namespace korvatep {

std::atomic<ViInt16> interfaceType{interfaceGpib};

namespace {
bool isCommandSafe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F && c != ';';
}
}  // namespace

bool isValidChannel(const char *channel) {
    if (channel == nullptr) return false;
    for (const char *c = channel; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

CommandText::CommandText(std::string_view root, const char *channel, std::string_view header,
                         std::initializer_list<Value> values, std::size_t bufferSize)
    : terminator_(commandTerminator()), limit_(std::min(bufferSize, sizeof buffer_) - 1 - terminator_.size()) {
    appendFixed(root);
    if (!isValidChannel(channel)) {
        refuse(channelArgument);
        return;
    }
    appendArgument(channel, channelArgument);
    appendFixed(header);
    for (const Value &value : values) appendValue(value);
    if (refusal_ == VI_SUCCESS) {
        // limit_ already keeps room for the terminator.
        terminator_.copy(buffer_ + length_, terminator_.size());
        length_ += terminator_.size();
    }
}

void CommandText::refuse(ArgumentPosition argument) {
    if (refusal_ == VI_SUCCESS) refusal_ = VI_ERROR_PARAMETER1 + (argument - 1);
}

void CommandText::appendFixed(std::string_view piece) {
    // Fixed pieces fit on their own; when one no longer fits, the argument
    // before it made the text too long.
    appendArgument(piece, lastArgument_);
}

void CommandText::appendArgument(std::string_view piece, ArgumentPosition argument) {
    if (refusal_ != VI_SUCCESS) return;
    lastArgument_ = argument;
    if (piece.size() > limit_ - length_) {
        refuse(argument);
        return;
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
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof formatted) return refuse(value.argument);
    appendArgument({formatted, static_cast<std::size_t>(length)}, value.argument);
}

}  // namespace korvatep
