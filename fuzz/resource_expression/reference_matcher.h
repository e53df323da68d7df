// A second reading of viFindRsrc's expression syntax, written for clarity,
// not speed: the expression becomes a tree, and matching computes the set
// of name positions each part can end at from a given start. The fuzz
// target holds the library's automaton to it.
#ifndef QARNEL_FUZZ_REFERENCE_MATCHER_H
#define QARNEL_FUZZ_REFERENCE_MATCHER_H

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct Node {
    enum class Kind { Character, List, Any, Sequence, Either, Star, Plus } kind = Kind::Sequence;
    char character = 0;                                   // Character
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  // List
    bool negated = false;                                 // List
    std::vector<std::unique_ptr<Node>> parts;             // Sequence, Either; Star and Plus: one
};

// The tree of `expression`; nothing when it is not well formed.
std::unique_ptr<Node> parse(std::string_view expression);

// Whether the whole of `name` matches, letter case aside.
bool matches(const Node &expression, std::string_view name);

}  // namespace reference

#endif
