/*
 * Turns one received line into parsed commands. splitCommands cuts the line at unquoted ';'.
 * parseCommand splits each piece into header and parameters, marks it as common, absolute or
 * query, and passes each keyword through takeKeyword, which upper-cases it and takes off a unit
 * number. splitParameters and textParameter then take the parameter text apart. Failures come back
 * as ScpiError values, and the CommandText holds whatever was parsed before the failure.
 */
#include "scpi_syntax.h"

#include <cctype>

namespace sim {

namespace {

constexpr int unitNumberTooLarge = 1000;  // any number this big is out of range anyway

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One keyword: letters, then digits. The digits are a unit number; only the
// root keyword may carry one.
ScpiError takeKeyword(std::string_view text, bool root, CommandText &command) {
    // Counts the leading letters. For "VOLT2", letters is 4 and the digit part is "2".
    std::size_t letters = 0;
    while (letters < text.size() && isLetter(text[letters])) ++letters;
    // An empty keyword, as from "::" or a trailing ':', or one that starts with a digit, is a
    // syntax error.
    if (letters == 0) return ScpiError::SyntaxError;
    std::string keyword(text.substr(0, letters));
    for (char &c : keyword) c = upperCase(c);
    const std::string_view digits = text.substr(letters);
    for (char c : digits) {
        // Everything after the letters must be digits, so "VO2LT" fails here at the 'L'.
        if (!isDigit(c)) return ScpiError::SyntaxError;
    }
    if (!digits.empty()) {
        // Only the first keyword may carry digits, so "OUTP:VOLT2" gives HeaderSuffixOutOfRange.
        if (!root) return ScpiError::HeaderSuffixOutOfRange;
        int number = 0;
        // The clamp keeps the number from overflowing int. For "OUTP99999", the value climbs to
        // 9999, then stays at 1000 for every further digit.
        for (char c : digits) number = std::min(unitNumberTooLarge, number * 10 + (c - '0'));
        command.unitNumber = number;
    }
    command.keywords.push_back(std::move(keyword));
    return ScpiError::None;
}

}  // namespace

// Only blanks, tabs, CR and LF at the two ends are removed; those inside stay.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> splitCommands(std::string_view line) {
    std::vector<std::string_view> commands;
    bool quoted = false;
    std::size_t start = 0;
    // Running i up to size() lets the last command, which has no ';' after it, be emitted too. An
    // unbalanced quote makes the rest of the line one command.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == '"') quoted = !quoted;
        if (i == line.size() || (line[i] == ';' && !quoted)) {
            const std::string_view command = trim(line.substr(start, i - start));
            if (!command.empty()) commands.push_back(command);
            // The next command starts just past the ';', so "A;;B" yields "A" and "B", and the
            // empty piece is dropped.
            start = i + 1;
        }
    }
    return commands;
}

ScpiError parseCommand(std::string_view text, CommandText &command) {
    // Resetting first means no field of an earlier parse survives into this one.
    command = CommandText{};
    text = trim(text);
    // The header ends at the first blank or tab, and everything after it is the trimmed parameter
    // text.
    std::size_t headerEnd = 0;
    while (headerEnd < text.size() && !isBlank(text[headerEnd])) ++headerEnd;
    std::string_view header = text.substr(0, headerEnd);
    command.parameters = std::string(trim(text.substr(headerEnd)));

    // The '?' comes off before the '*' test, so "*IDN?" is a common query with the keyword "*IDN".
    if (!header.empty() && header.back() == '?') {
        command.query = true;
        header.remove_suffix(1);
    }
    if (!header.empty() && header.front() == '*') {
        command.common = true;
        header.remove_prefix(1);
        // A common header is never split at ':'. A ':' in it fails as a non-digit, and digits such
        // as "*RST5" set unitNumber.
        const ScpiError error = takeKeyword(header, true, command);
        if (error == ScpiError::None) command.keywords.front() = "*" + command.keywords.front();
        return error;
    }
    if (!header.empty() && header.front() == ':') {
        command.absolute = true;
        header.remove_prefix(1);
    }
    while (true) {
        const std::size_t colon = header.find(':');
        // keywords is empty only for the first keyword, so only it may take a unit number.
        // "OUTP2:STAT?" gives OUTP, STAT, unit 2 and a query.
        const ScpiError error = takeKeyword(header.substr(0, colon), command.keywords.empty(), command);
        if (error != ScpiError::None) return error;
        // With no ':' left, substr(0, npos) took the whole remainder, so this was the last
        // keyword.
        if (colon == std::string_view::npos) return ScpiError::None;
        header.remove_prefix(colon + 1);
    }
}

// Blanks end a token but never make an empty field; commas do. For example, "1, ,2" gives "1", "",
// "2", and ",1" gives "", "1".
std::vector<std::string> splitParameters(std::string_view parameters) {
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    bool inToken = false;
    bool fieldHasToken = false;  // since the last comma
    bool afterComma = false;
    // Records that the current comma field got a token, so the comma after it adds no empty entry.
    const auto endToken = [&] {
        if (inToken) tokens.push_back(std::move(token));
        fieldHasToken = fieldHasToken || inToken;
        token.clear();
        inToken = false;
    };
    for (char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            // Setting inToken on a quote lets an empty "" still produce an empty token, and ab"c
            // d"e becomes the single token abc de.
            inToken = true;
        } else if (!quoted && isBlank(c)) {
            endToken();
        } else if (!quoted && c == ',') {
            endToken();
            if (!fieldHasToken) tokens.emplace_back();  // an empty field between commas
            fieldHasToken = false;
            afterComma = true;
        } else {
            token += c;
            inToken = true;
        }
    }
    endToken();
    // A trailing comma, as in "1,", ends with an empty last field, giving "1", "".
    if (afterComma && !fieldHasToken) tokens.emplace_back();
    return tokens;
}

std::string textParameter(std::string_view parameters) {
    parameters = trim(parameters);
    // Only one enclosing pair is removed and inner quotes stay; a lone '"' is kept, since the size
    // is below 2.
    if (parameters.size() >= 2 && parameters.front() == '"' && parameters.back() == '"')
        parameters = parameters.substr(1, parameters.size() - 2);
    return std::string(parameters);
}

}  // namespace sim
