/*
 * Parses profile text into Step records, one per line that holds words, and fails with a
 * UsageError naming the file and line. parseProfile strips comments, splits each line into words
 * and hands a Line cursor to parseStep. parseStep reads the words in the order its syntax requires
 * and insists that none are left over. A `unit` line is consumed by parseProfile itself and only
 * changes the unit stamped on the steps after it.
 */
#include "profile.h"

#include <regex>
#include <sstream>

#include "exit_status.h"
#include "number_text.h"

namespace tool {

namespace {

// A cursor over one line's words: each reader takes the next word, checks it and throws through
// fail, so a step is parsed by calling the readers in order.
struct Line {
    std::vector<std::string> words;
    std::size_t next = 0;
    std::string where;  // "NAME:LINE"

    [[noreturn]] void fail(const std::string &what) const { throw UsageError(where + ": " + what); }

    const std::string &word(const char *what) {
        if (next >= words.size()) fail(std::string("missing ") + what);
        return words[next++];
    }
    double number(const char *what) {
        const std::string &text = word(what);
        const std::optional<double> value = decimalNumber(text);
        if (!value) fail(std::string(what) + " is not a decimal number: " + text);
        return *value;
    }
    double seconds(const char *what) {
        const double value = number(what);
        if (value < 0.0) fail(std::string(what) + " must not be negative");
        return value;
    }
    Quantity quantity(bool ovpAllowed) {
        const std::string &text = word("volt or curr");
        if (text == "volt") return Quantity::Voltage;
        if (text == "curr") return Quantity::Current;
        // Only set passes true; ramp and wait reject ovp with their own message.
        if (text == "ovp" && ovpAllowed) return Quantity::OverVoltage;
        fail("expected " + std::string(ovpAllowed ? "volt, curr or ovp" : "volt or curr") + ", not " + text);
    }
    int unit() {
        const std::string &text = word("unit address");
        // Leading zeros are allowed, so "031" matches and stoi reads it as 31, while 0 and 32 are
        // rejected.
        static const std::regex address(R"(0*([1-9]|[12]\d|3[01]))");
        if (!std::regex_match(text, address)) fail("unit must be 1 to 31, not " + text);
        return std::stoi(text);
    }
    void end() const {
        if (next < words.size()) fail("unexpected " + words[next]);
    }
};

Step parseStep(Line &line) {
    Step step;
    const std::string &keyword = line.word("step");
    if (keyword == "set") {
        step.kind = StepKind::Set;
        step.quantity = line.quantity(true);
        step.value = line.number("value");
    } else if (keyword == "output") {
        step.kind = StepKind::Output;
        const std::string &state = line.word("on or off");
        if (state != "on" && state != "off") line.fail("expected on or off, not " + state);
        step.on = state == "on";
    } else if (keyword == "ramp") {
        step.kind = StepKind::Ramp;
        step.quantity = line.quantity(false);
        step.value = line.number("target");
        step.seconds = line.seconds("seconds");
    } else if (keyword == "dwell") {
        step.kind = StepKind::Dwell;
        step.seconds = line.seconds("seconds");
    } else if (keyword == "wait") {
        step.kind = StepKind::Wait;
        step.quantity = line.quantity(false);
        const std::string &comparison = line.word("< or >");
        if (comparison != "<" && comparison != ">") line.fail("expected < or >, not " + comparison);
        step.below = comparison == "<";
        step.value = line.number("threshold");
        // The limit clause is optional: only if words remain must the next one be the literal word
        // limit, followed by seconds, so "wait curr < 0.05 limit 30" gives a limit of 30.
        if (line.next < line.words.size()) {
            if (line.word("limit") != "limit") line.fail("expected limit SECONDS, not " + line.words[line.next - 1]);
            step.limit = line.seconds("limit");
        }
    } else if (keyword == "log") {
        step.kind = StepKind::Log;
    } else {
        line.fail("unknown step " + keyword + " (unit, set, output, ramp, dwell, wait, log)");
    }
    line.end();
    return step;
}

}  // namespace

std::vector<Step> parseProfile(const std::string &text, const std::string &name) {
    std::vector<Step> steps;
    std::istringstream lines(text);
    std::string raw;
    int unit = 0;
    for (int number = 1; std::getline(lines, raw); ++number) {
        std::string content;
        // Everything from the first '#' is dropped; with no '#', find returns npos and substr
        // keeps the whole line.
        for (const char c : raw.substr(0, raw.find('#'))) {
            if (c == '<' || c == '>') {
                content += std::string(" ") + c + " ";  // "curr<0.05" as "curr < 0.05"
            } else {
                content += c;
            }
        }
        Line line;
        line.where = name + ":" + std::to_string(number);
        std::istringstream words(content);
        for (std::string word; words >> word;) line.words.push_back(word);
        // Blank and comment-only lines are skipped, but number still advances, so messages give
        // the file's own line.
        if (line.words.empty()) continue;
        if (line.words.front() == "unit") {
            ++line.next;
            unit = line.unit();
            line.end();
            continue;
        }
        Step step = parseStep(line);
        step.unit = unit;
        // Steps are counted among steps only, while text carries the file line, so the two differ
        // once blank, comment or unit lines come before a step.
        step.number = steps.size() + 1;
        std::string written;
        // The words are rejoined with single blanks, so the step text shows the line with spacing
        // normalised and its comment dropped.
        for (const std::string &word : line.words) written += (written.empty() ? "" : " ") + word;
        step.text = "line " + std::to_string(number) + ": " + written;
        steps.push_back(std::move(step));
    }
    if (steps.empty()) throw UsageError(name + ": no steps");
    return steps;
}

}  // namespace tool
