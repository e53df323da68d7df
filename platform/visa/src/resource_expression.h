// The regular expressions of viFindRsrc, as VISA defines them:
//
//   ?        any one character
//   *  +     the preceding character or group, zero or more / one or more times
//   [list]   one character of the list ("[0-9]", ranges allowed); [^list] one not in it
//   \c       the character c as it is ("\?" is a question mark)
//   a|b      either side, the whole of it
//   (exp)    a group
//
// A name matches when the whole of it does, regardless of case. Compiled to
// a small automaton, so that matching takes time in proportion to the name
// whatever the expression. Attribute conditions ("{VI_ATTR_...}") are not
// offered. Pure: no I/O, nothing kept between calls.
#ifndef QARNEL_VISA_RESOURCE_EXPRESSION_H
#define QARNEL_VISA_RESOURCE_EXPRESSION_H

#include <bitset>
#include <optional>
#include <string_view>
#include <vector>

namespace visa_impl {

class ResourceExpression {
public:
    // Nothing when the expression is malformed or uses what is not offered.
    static std::optional<ResourceExpression> compile(std::string_view expression);

    bool matches(std::string_view name) const;

private:
    struct State {
        enum class Kind { Character, Split, Match } kind;
        std::bitset<256> accepts;  // Character: the characters it takes
        int next = -1;
        int alternative = -1;  // Split: the second way on; -1 for a plain jump
    };
    friend class ExpressionParser;

    void addReachable(int state, std::vector<char> &in, std::vector<int> &list) const;

    std::vector<State> states_;
    int start_ = -1;
};

}  // namespace visa_impl

#endif
