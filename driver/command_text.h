// Assembly of one SCPI command text in a fixed buffer: root keyword, the
// unit address, the header, the values, and the terminator the session's
// interface needs (known only once the session is, so the text is checked
// for both). A text that would not fit, or an argument that could
// split the command or inject another, is refused with the parameter status
// of the offending argument, so nothing partial is ever sent.
#ifndef KORVATEP_COMMAND_TEXT_H
#define KORVATEP_COMMAND_TEXT_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "visatype.h"

namespace korvatep {

inline constexpr std::size_t commandBufferSize = 80;
inline constexpr std::size_t revisionCommandBufferSize = 128;
inline constexpr std::size_t valueBufferSize = 80;

// The position of an argument in the driver function's argument list; the
// refusal status of argument n is VI_ERROR_PARAMETERn.
using ArgumentPosition = int;
inline constexpr ArgumentPosition channelArgument = 2;

// One value appended after the header, with the argument it comes from.
struct Value {
    enum class Kind { Real, Integer, Text };
    Kind kind;
    ArgumentPosition argument;
    const char *format;  // printf format of a number
    double real;
    int integer;
    const char *text;
};

inline Value real(ArgumentPosition argument, double value, const char *format = "%f") {
    return {Value::Kind::Real, argument, format, value, 0, nullptr};
}
inline Value integer(ArgumentPosition argument, int value, const char *format = "%d") {
    return {Value::Kind::Integer, argument, format, 0.0, value, nullptr};
}
// A text that goes verbatim into the command: blanks allowed, but no control
// character or ';' that would end the command or start another.
inline Value text(ArgumentPosition argument, const char *value) {
    return {Value::Kind::Text, argument, nullptr, 0.0, 0, value};
}

class CommandText {
public:
    // root + channel + header + values; the terminator follows in bytes().
    CommandText(std::string_view root, const char *channel, std::string_view header,
                std::initializer_list<Value> values = {}, std::size_t bufferSize = commandBufferSize);

    // VI_SUCCESS, or VI_ERROR_PARAMETERn of the argument that made the text
    // with `terminator` ("" or "\r\n") unusable.
    ViStatus refusal(std::string_view terminator) const {
        return terminator.empty() ? refusal_ : refusalWithLineEnd_;
    }
    // The whole text with `terminator`; only for a text not refused with it.
    std::string bytes(std::string_view terminator) const;

private:
    void appendFixed(std::string_view piece);
    void appendArgument(std::string_view piece, ArgumentPosition argument);
    void appendValue(const Value &value);
    void refuse(ArgumentPosition argument);

    static constexpr std::size_t lineEndSize = 2;

    char buffer_[revisionCommandBufferSize] = {};
    std::size_t length_ = 0;
    std::size_t limit_;  // characters available before the NUL
    ArgumentPosition lastArgument_ = channelArgument;
    ViStatus refusal_ = VI_SUCCESS;             // of the text without a terminator
    ViStatus refusalWithLineEnd_ = VI_SUCCESS;  // of the text followed by "\r\n"
};

// Decimal digits only, or empty: the unit address goes verbatim after the
// root keyword, so anything else could change or add a command.
bool isValidChannel(const char *channel);

}  // namespace korvatep

#endif
