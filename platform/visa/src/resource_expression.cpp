/*
 * Compiles a viFindRsrc expression into a vector of states and matches names against it.
 * ExpressionParser, a recursive descent parser, appends Character, Split and Match states to the
 * ResourceExpression's vector through a reference and returns the start state's index. States
 * refer to each other by index, with -1 meaning none. matches simulates the automaton: it keeps
 * the set of Character and Match states live after each character, and addReachable follows Split
 * states without consuming input.
 */
#include "resource_expression.h"

#include <cctype>
#include <utility>

namespace visa_impl {

// Thompson's construction: each part of the expression becomes a piece of
// automaton with one entry and a list of exits still to be joined.
class ExpressionParser {
public:
    using State = ResourceExpression::State;

    ExpressionParser(std::string_view text, std::vector<State> &states) : text_(text), states_(states) {}

    // The Match state is added after every other state, and every open exit of the whole
    // expression is joined to it. Leftover text, such as an unmatched ')', makes the parse fail.
    std::optional<int> parse() {
        auto whole = alternatives();
        if (!whole || at_ != text_.size()) return std::nullopt;
        states_.push_back({State::Kind::Match, {}, -1, -1});
        join(whole->exits, static_cast<int>(states_.size()) - 1);
        return whole->entry;
    }

private:
    // An exit: the state, and whether it is its alternative way.
    using Exit = std::pair<int, bool>;
    // A fragment under construction: entry is the state to jump to, and exits are the next or
    // alternative fields, still -1, that a later join fills in.
    struct Piece {
        int entry;
        std::vector<Exit> exits;
    };

    int add(State state) {
        states_.push_back(std::move(state));
        return static_cast<int>(states_.size()) - 1;
    }
    void join(const std::vector<Exit> &exits, int target) {
        for (const auto &[state, alternative] : exits)
            (alternative ? states_[state].alternative : states_[state].next) = target;
    }
    bool more() const { return at_ < text_.size(); }
    char peek() const { return text_[at_]; }

    // For "a|b|c", the first '|' builds a Split to a and b, and the second a Split to that Split
    // and c, so alternatives nest to the left and the exits of every side end up in one list.
    std::optional<Piece> alternatives() {
        auto piece = sequence();
        while (piece && more() && peek() == '|') {
            ++at_;
            auto other = sequence();
            if (!other) return std::nullopt;
            const int split = add({State::Kind::Split, {}, piece->entry, other->entry});
            piece->exits.insert(piece->exits.end(), other->exits.begin(), other->exits.end());
            piece = Piece{split, std::move(piece->exits)};
        }
        return piece;
    }

    // Items in a row; an empty row is a plain jump.
    std::optional<Piece> sequence() {
        std::optional<Piece> row;
        // A ')' is left for atom to consume and a '|' for alternatives, so a sequence stops at
        // either without taking it.
        while (more() && peek() != '|' && peek() != ')') {
            auto item = repeated();
            if (!item) return std::nullopt;
            if (row) {
                join(row->exits, item->entry);
                row->exits = std::move(item->exits);
            } else {
                row = std::move(item);
            }
        }
        // An empty row, as in "a|" or "()", becomes a Split with both ways -1 whose next is its
        // only exit, so it passes on without consuming a character.
        if (!row) {
            const int jump = add({State::Kind::Split, {}, -1, -1});
            row = Piece{jump, {{jump, false}}};
        }
        return row;
    }

    std::optional<Piece> repeated() {
        // peek is in range here because sequence calls repeated only while more() holds. A '*' or
        // '+' with nothing before it fails the parse.
        if (peek() == '*' || peek() == '+') return std::nullopt;  // nothing to repeat
        auto piece = atom();
        while (piece && more() && (peek() == '*' || peek() == '+')) {
            const bool orNone = text_[at_++] == '*';
            // The loop Split's next goes back to the piece's entry, and its alternative is the
            // single way on. For '+' the entry stays the piece's, so the piece is crossed at least
            // once; for '*' the entry is the Split itself, so the piece may be skipped.
            const int loop = add({State::Kind::Split, {}, piece->entry, -1});
            join(piece->exits, loop);
            piece = Piece{orNone ? loop : piece->entry, {{loop, true}}};
        }
        return piece;
    }

    std::optional<Piece> atom() {
        // The character is consumed before the switch, so each case starts just after it.
        const char c = text_[at_++];
        std::bitset<256> accepts;
        switch (c) {
        case '?':
            accepts.set();
            break;
        case '[':
            if (!characterList(accepts)) return std::nullopt;
            break;
        case '(': {
            auto group = alternatives();
            if (!group || !more() || peek() != ')') return std::nullopt;
            ++at_;
            return group;
        }
        case '\\':
            if (!more()) return std::nullopt;
            addIgnoringCase(accepts, text_[at_++]);
            break;
        // An unescaped ']', '{' or '}' is refused, which keeps attribute conditions in braces out.
        case ']':
        case '{':
        case '}':
            return std::nullopt;
        default:
            addIgnoringCase(accepts, c);
        }
        const int state = add({State::Kind::Character, accepts, -1, -1});
        return Piece{state, {{state, false}}};
    }

    // After '[': the characters up to ']', ranges and a leading '^' included.
    bool characterList(std::bitset<256> &accepts) {
        // A '^' negates only right after '['. The flip comes after case folding, so "[^a]" refuses
        // both 'a' and 'A'.
        const bool negated = more() && peek() == '^';
        if (negated) ++at_;
        bool any = false;
        while (more() && peek() != ']') {
            unsigned char first = static_cast<unsigned char>(text_[at_++]);
            if (first == '\\') {
                if (!more()) return false;
                first = static_cast<unsigned char>(text_[at_++]);
            }
            unsigned char last = first;
            // A '-' forms a range only when a character other than ']' follows it, so "[a-]" takes
            // 'a' and '-'. A reversed range such as "[z-a]" fails.
            if (at_ + 1 < text_.size() && peek() == '-' && text_[at_ + 1] != ']') {
                last = static_cast<unsigned char>(text_[at_ + 1]);
                at_ += 2;
                if (last < first) return false;
            }
            // The counter is unsigned rather than unsigned char, so a range ending at byte 255
            // still terminates.
            for (unsigned c = first; c <= last; ++c) addIgnoringCase(accepts, static_cast<char>(c));
            any = true;
        }
        // An empty list "[]", or one with no closing ']', fails.
        if (!more() || !any) return false;
        ++at_;  // the ']'
        if (negated) accepts.flip();
        return true;
    }

    // Case is folded once here at compile time, so matching compares bytes without folding. The
    // cast to unsigned char keeps bytes above 127 valid arguments for tolower and toupper.
    static void addIgnoringCase(std::bitset<256> &accepts, char c) {
        const auto byte = static_cast<unsigned char>(c);
        accepts.set(byte);
        accepts.set(static_cast<unsigned char>(std::tolower(byte)));
        accepts.set(static_cast<unsigned char>(std::toupper(byte)));
    }

    std::string_view text_;
    std::vector<State> &states_;
    std::size_t at_ = 0;
};

std::optional<ResourceExpression> ResourceExpression::compile(std::string_view expression) {
    // Far longer than any resource name; it bounds the parser's nesting.
    constexpr std::size_t kLongest = 1024;
    if (expression.size() > kLongest) return std::nullopt;
    ResourceExpression compiled;
    ExpressionParser parser(expression, compiled.states_);
    const auto start = parser.parse();
    if (!start) return std::nullopt;
    compiled.start_ = *start;
    return compiled;
}

// Depth-first closure through Split states. in marks the states already visited for the current
// position, so the loops of '*' and '+' end and each state enters list at most once. Only
// Character and Match states are listed.
void ResourceExpression::addReachable(int state, std::vector<char> &in, std::vector<int> &list) const {
    if (state < 0 || in[state]) return;
    in[state] = 1;
    const State &current = states_[state];
    if (current.kind == State::Kind::Split) {
        addReachable(current.next, in, list);
        addReachable(current.alternative, in, list);
    } else {
        list.push_back(state);
    }
}

bool ResourceExpression::matches(std::string_view name) const {
    // For "a*" against "aa": start reaches Character 'a' and Match. Each 'a' leads back through
    // the loop Split to the same two states, so Match is still live at the end and the result is
    // true.
    std::vector<char> in(states_.size(), 0);
    std::vector<int> current, next;
    addReachable(start_, in, current);
    for (const char c : name) {
        // in is cleared for each character, since a state visited at one position may be reached
        // again at the next.
        std::fill(in.begin(), in.end(), 0);
        next.clear();
        for (const int state : current) {
            const State &here = states_[state];
            if (here.kind == State::Kind::Character && here.accepts.test(static_cast<unsigned char>(c)))
                addReachable(here.next, in, next);
        }
        current.swap(next);
        // With no live state, no continuation can match, so the rest of the name is skipped.
        if (current.empty()) return false;
    }
    // For an empty name only the states reachable from start are checked, so "a*" matches it but
    // "a+" does not.
    for (const int state : current)
        if (states_[state].kind == State::Kind::Match) return true;
    return false;
}

}  // namespace visa_impl
