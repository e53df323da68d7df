/*
 * Parses an expression into a tree of Node by recursive descent and matches names against that
 * tree by passing sets of positions through it. The Parser walks text_ with a single cursor at_:
 * either handles '|' alternatives, sequence handles items and their postfix '*' and '+', atom
 * handles '?', groups, lists, escapes and plain characters, and list handles bracket members. Any
 * refusal returns nullptr all the way up. ends maps a set of start positions to every position a
 * node can finish at, and matches asks whether the name's length is reachable from position 0.
 */
#include "reference_matcher.h"

#include <cctype>

namespace reference {

namespace {

std::unique_ptr<Node> make(Node::Kind kind) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    return node;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::unique_ptr<Node> whole() {
        auto node = either();
        // Leftover text is refused as well: a stray top-level ')' stops sequence and either early,
        // so at_ never reaches the end.
        return node && at_ == text_.size() ? std::move(node) : nullptr;
    }

private:
    bool more() const { return at_ < text_.size(); }

    // sequence ('|' sequence)*
    std::unique_ptr<Node> either() {
        auto node = make(Node::Kind::Either);
        do {
            auto part = sequence();
            if (!part) return nullptr;
            node->parts.push_back(std::move(part));
        } while (more() && text_[at_] == '|' && ++at_);
        return node;
    }

    // item*, where item is an atom followed by any number of '*' and '+'
    std::unique_ptr<Node> sequence() {
        auto node = make(Node::Kind::Sequence);
        while (more() && text_[at_] != '|' && text_[at_] != ')') {
            // A '*' or '+' with no atom before it is refused, as in "*a" or "a|+".
            if (text_[at_] == '*' || text_[at_] == '+') return nullptr;
            auto item = atom();
            if (!item) return nullptr;
            // Repeats stack outward, so "a*+" becomes Plus(Star(a)).
            while (more() && (text_[at_] == '*' || text_[at_] == '+')) {
                auto repeat = make(text_[at_++] == '*' ? Node::Kind::Star : Node::Kind::Plus);
                repeat->parts.push_back(std::move(item));
                item = std::move(repeat);
            }
            node->parts.push_back(std::move(item));
        }
        return node;
    }

    std::unique_ptr<Node> atom() {
        // Only reached from sequence, which has already checked that a character remains and that
        // it is neither '|' nor ')'.
        const char c = text_[at_++];
        if (c == '?') return make(Node::Kind::Any);
        if (c == '(') {
            auto group = either();
            // "(a" is refused. An empty group "()" is allowed and matches nothing but the empty
            // string.
            if (!group || !more() || text_[at_] != ')') return nullptr;
            ++at_;
            return group;
        }
        if (c == '[') return list();
        // These are refused as plain characters outside a list unless they are escaped with '\'.
        if (c == ']' || c == '{' || c == '}') return nullptr;
        auto node = make(Node::Kind::Character);
        node->character = c;
        if (c == '\\') {
            if (!more()) return nullptr;
            // The escaped character is taken literally, and a trailing '\' with nothing after it
            // is refused.
            node->character = text_[at_++];
        }
        return node;
    }

    // After '[': members up to ']', each a character (or '\' and one) with
    // an optional "-last"; a '-' before the ']' is a member of its own.
    std::unique_ptr<Node> list() {
        auto node = make(Node::Kind::List);
        if (more() && text_[at_] == '^') {
            node->negated = true;
            ++at_;
        }
        while (more() && text_[at_] != ']') {
            auto first = static_cast<unsigned char>(text_[at_++]);
            if (first == '\\') {
                if (!more()) return nullptr;
                first = static_cast<unsigned char>(text_[at_++]);
            }
            unsigned char last = first;
            // A '-' right before ']' does not start a range: "[a-]" has the members 'a' and '-'.
            // The end of a range is taken as it stands, with no escape handling.
            if (at_ + 1 < text_.size() && text_[at_] == '-' && text_[at_ + 1] != ']') {
                last = static_cast<unsigned char>(text_[at_ + 1]);
                at_ += 2;
                // A reversed range such as "z-a" is refused.
                if (last < first) return nullptr;
            }
            node->ranges.emplace_back(first, last);
        }
        // An unterminated list and an empty one ("[]" or "[^]") are both refused.
        if (!more() || node->ranges.empty()) return nullptr;
        ++at_;
        return node;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool sameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool inList(const Node &list, char c) {
    const auto byte = static_cast<unsigned char>(c);
    // The byte and both of its case forms are tried, so "[A-Z]" takes 'q', and "[^a]" refuses 'A'
    // as well as 'a'.
    for (const unsigned char candidate : {byte, static_cast<unsigned char>(std::tolower(byte)),
                                          static_cast<unsigned char>(std::toupper(byte))})
        for (const auto &[first, last] : list.ranges)
            if (candidate >= first && candidate <= last) return !list.negated;
    return list.negated;
}

// Where `node` can end when it starts at each of `starts`.
std::set<std::size_t> ends(const Node &node, std::string_view name, const std::set<std::size_t> &starts) {
    std::set<std::size_t> result;
    switch (node.kind) {
    case Node::Kind::Character:
    case Node::Kind::List:
    case Node::Kind::Any:
        for (const std::size_t at : starts) {
            // A single-character node cannot start at the end of the name, so that start is
            // dropped.
            if (at >= name.size()) continue;
            const char c = name[at];
            const bool takes = node.kind == Node::Kind::Any ||
                               (node.kind == Node::Kind::Character ? sameLetter(c, node.character) : inList(node, c));
            if (takes) result.insert(at + 1);
        }
        return result;
    case Node::Kind::Sequence:
        result = starts;
        // Each part's ends become the next part's starts. Once the set is empty it stays empty.
        for (const auto &part : node.parts) result = ends(*part, name, result);
        return result;
    case Node::Kind::Either:
        for (const auto &part : node.parts) {
            const auto some = ends(*part, name, starts);
            result.insert(some.begin(), some.end());
        }
        return result;
    case Node::Kind::Star:
    case Node::Kind::Plus: {
        // Repeat until no new end appears.
        std::set<std::size_t> frontier = ends(*node.parts[0], name, starts);
        result = frontier;
        // This loop terminates because only positions not yet in result enter the frontier, and
        // positions are bounded by the name's length. An inner part that matches empty, as in
        // "(a*)*", adds nothing fresh. For example, "a*" on "aa" from {0} gives a frontier of {1},
        // then {2}, then nothing, and the start adds 0, giving {0,1,2}.
        while (!frontier.empty()) {
            std::set<std::size_t> fresh;
            for (const std::size_t at : ends(*node.parts[0], name, frontier))
                if (result.insert(at).second) fresh.insert(at);
            frontier = std::move(fresh);
        }
        if (node.kind == Node::Kind::Star) result.insert(starts.begin(), starts.end());
        return result;
    }
    }
    return result;
}

}  // namespace

std::unique_ptr<Node> parse(std::string_view expression) { return Parser(expression).whole(); }

// An empty name matches only if the expression can match the empty string.
bool matches(const Node &expression, std::string_view name) { return ends(expression, name, {0}).count(name.size()) > 0; }

}  // namespace reference
