/*
 * Reads and writes the state file's text through one table, storedFields, which pairs each key
 * with a StoredSettings member and the rule that member must meet. Reader and Writer pick the
 * conversion by member type through std::variant, so parsing and formatting share the same keys
 * and the same order. parseStoredState walks the lines and remembers, per address, whether the
 * last model line matched the chain unit there. It then routes each line either into that unit's
 * settings or into KeptLines. formatStoredState writes each chain unit's block and puts the kept
 * lines where the next parse sorts them the same way again.
 */
#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <variant>

#include "number_format.h"

namespace sim {

namespace {

using Field = std::variant<double StoredSettings::*, std::string StoredSettings::*, long StoredSettings::*,
                           bool StoredSettings::*, CalDate StoredSettings::*>;
using S = StoredSettings;
using Check = bool (*)(const StoredSettings &, const UnitRating &);

// The rule is called on the whole candidate settings after the value has been read into them.
struct StoredField {
    const char *key;
    Field field;
    Check valid;  // the rule of the command that sets it
};

// clang-format off
const StoredField storedFields[] = {
    {"powerOnVolt", &S::powerOnVolt, [](const S &s, const UnitRating &r) { return isWithin(s.powerOnVolt, 0.0, r.ratedVolt); }},
    {"powerOnCurr", &S::powerOnCurr, [](const S &s, const UnitRating &r) { return isWithin(s.powerOnCurr, 0.0, r.ratedCurr); }},
    {"powerOnOvp", &S::powerOnOvp, [](const S &s, const UnitRating &r) { return isWithin(s.powerOnOvp, 0.0, highestOvp(r)); }},
    {"softVoltLimit", &S::softVoltLimit, [](const S &s, const UnitRating &r) { return isWithin(s.softVoltLimit, 0.0, r.ratedVolt); }},
    {"softCurrLimit", &S::softCurrLimit, [](const S &s, const UnitRating &r) { return isWithin(s.softCurrLimit, 0.0, r.ratedCurr); }},
    {"ip", &S::ip, [](const S &s, const UnitRating &) { return isDottedQuad(s.ip); }},
    {"mask", &S::mask, [](const S &s, const UnitRating &) { return isDottedQuad(s.mask); }},
    {"gateway", &S::gateway, [](const S &s, const UnitRating &) { return isDottedQuad(s.gateway); }},
    {"dns", &S::dns, [](const S &s, const UnitRating &) { return isDottedQuad(s.dns); }},
    {"host", &S::host, [](const S &s, const UnitRating &) { return isStoredName(s.host); }},
    {"description", &S::description, [](const S &s, const UnitRating &) { return isStoredName(s.description); }},
    {"port", &S::port, [](const S &s, const UnitRating &) { return isPort(s.port); }},
    {"term", &S::term, [](const S &s, const UnitRating &) { return isTerminator(s.term); }},
    {"autoIp", &S::autoIp, [](const S &, const UnitRating &) { return true; }},
    {"dhcpMode", &S::dhcpMode, [](const S &s, const UnitRating &) { return isDhcpMode(s.dhcpMode); }},
    {"lanLedBlink", &S::lanLedBlink, [](const S &, const UnitRating &) { return true; }},
    {"slaveBaud", &S::slaveBaud, [](const S &s, const UnitRating &) { return isSerialLinkRate(s.slaveBaud); }},
    {"lastCalDate", &S::lastCalDate, [](const S &s, const UnitRating &) { return isCalDate(s.lastCalDate); }},
    {"nextCalDate", &S::nextCalDate, [](const S &s, const UnitRating &) { return isCalDate(s.nextCalDate); }},
};
// clang-format on

std::string exactNumber(double value) {
    // "%.17g" gives 17 significant digits, enough for any double to read back to the same value,
    // and its longest text fits in 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

struct Writer {
    const StoredSettings &settings;
    // Each overload writes the form its Reader counterpart accepts: bools as 0 or 1, and a CalDate
    // as three numbers split by single blanks.
    std::string operator()(double StoredSettings::*m) const { return exactNumber(settings.*m); }
    std::string operator()(std::string StoredSettings::*m) const { return settings.*m; }
    std::string operator()(long StoredSettings::*m) const { return std::to_string(settings.*m); }
    std::string operator()(bool StoredSettings::*m) const { return settings.*m ? "1" : "0"; }
    std::string operator()(CalDate StoredSettings::*m) const {
        const CalDate &d = settings.*m;
        return exactNumber(d[0]) + " " + exactNumber(d[1]) + " " + exactNumber(d[2]);
    }
};

// The whole text is one decimal number; range is the rules' affair.
bool readReal(const std::string &text, double &value) { return readDecimal(text, value); }

// Decimal digits with an optional '-', within long's range: never a
// conversion from a real, whose overflow would be undefined.
bool readInteger(const std::string &text, long &value) {
    // The first character after an optional '-' must be a digit. strtol alone would also accept
    // leading blanks or a '+', so " 5" and "+5" are refused here.
    const std::size_t firstDigit = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == firstDigit || text[firstDigit] < '0' || text[firstDigit] > '9') return false;
    char *end = nullptr;
    // strtol sets ERANGE on overflow but never clears errno, so it is reset first.
    // "99999999999999999999" then fails, and the *end test refuses trailing text such as "5x".
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

struct Reader {
    StoredSettings &settings;
    const std::string &text;
    bool operator()(double StoredSettings::*m) const { return readReal(text, settings.*m); }
    bool operator()(std::string StoredSettings::*m) const {
        // Any text is accepted here; the field's rule (isDottedQuad or isStoredName) decides.
        settings.*m = text;
        return true;
    }
    bool operator()(long StoredSettings::*m) const { return readInteger(text, settings.*m); }
    bool operator()(bool StoredSettings::*m) const {
        // Only exactly "0" or "1"; "true" or " 1" fail.
        if (text != "0" && text != "1") return false;
        settings.*m = text == "1";
        return true;
    }
    bool operator()(CalDate StoredSettings::*m) const {
        CalDate date{};
        std::size_t start = 0;
        for (std::size_t i = 0; i < date.size(); ++i) {
            const std::size_t blank = text.find(' ', start);
            // Requires a blank after each of the first two numbers and none after the third. "15 1
            // 2024" reads, "15 1" fails at the second number, and "15 1 2024 7" fails at the
            // third.
            if ((blank == std::string::npos) != (i + 1 == date.size())) return false;
            // When no blank follows, the length is npos, which takes the rest of the text.
            if (!readReal(text.substr(start, blank == std::string::npos ? blank : blank - start), date[i]))
                return false;
            start = blank + 1;
        }
        // The date is stored only after all three numbers have read.
        settings.*m = date;
        return true;
    }
};

// Keys are compared exactly, so the case matters. Null means no such setting.
const StoredField *findField(const std::string &key) {
    for (const StoredField &f : storedFields) {
        if (key == f.key) return &f;
    }
    return nullptr;
}

// Reads the value into the unit's settings when it reads and meets its rule.
bool take(StoredSettings &settings, const UnitRating &rating, const StoredField &field, const std::string &value) {
    // Working on a copy keeps the unit's settings unchanged when the value does not read or breaks
    // its rule, whatever the Reader wrote before failing.
    StoredSettings candidate = settings;
    if (!std::visit(Reader{candidate, value}, field.field) || !field.valid(candidate, rating)) return false;
    settings = std::move(candidate);
    return true;
}

// "unit.<address>.<key>=<value>" taken apart; false when the line is not of that form.
bool splitLine(const std::string &line, int &address, std::string &key, std::string &value) {
    // "unit.2.port=5025" gives address 2, key "port" and value "5025".
    static constexpr std::string_view prefix = "unit.";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t at = prefix.size();
    address = 0;
    std::size_t digits = 0;
    // At most three digits are read, so "unit.1234.x" fails at the '.' test. "007" reads as 7.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 3) {
        address = address * 10 + (line[at++] - '0');
        ++digits;
    }
    const std::size_t equals = line.find('=', at);
    // An empty key ("unit.2.=5") is refused, but an empty value is allowed. The key ends at the
    // first '=', so the value may hold further '=' signs.
    if (digits == 0 || at >= line.size() || line[at] != '.' || equals == std::string::npos || equals == at + 1)
        return false;
    key = line.substr(at + 1, equals - at - 1);
    value = line.substr(equals + 1);
    return true;
}

// A name from the file as a warning shows it: printable, and not too long.
std::string shown(const std::string &text) {
    // Each byte below space or from DEL up becomes '?', and so does each byte of a multi-byte
    // character. "..." marks text cut at 40 bytes.
    std::string printable = text.substr(0, 40);
    for (char &c : printable) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return "\"" + printable + (text.size() > 40 ? "...\"" : "\"");
}

}  // namespace

// Every chain unit starts from its model's defaults, so a unit with no lines in the file keeps
// them. With two ratings at one address, the later one wins.
StoredState parseStoredState(const std::string &text, const std::vector<UnitRating> &units, std::ostream &warnings) {
    StoredState state;
    std::map<int, const UnitRating *> ratings;
    for (const UnitRating &rating : units) {
        ratings[rating.address] = &rating;
        state.settings[rating.address] = StoredSettings::defaultsFor(rating);
    }
    enum class Block { None, ChainUnit, OtherUnit };  // whose lines follow an address's last model line
    std::map<int, Block> blocks;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        while (!line.empty() && line.back() == '\r') line.pop_back();  // a file saved with CR LF line ends
        // Blank and '#' lines are skipped, and formatStoredState writes its own '#' header on each
        // save.
        if (line.empty() || line[0] == '#') continue;
        int address = 0;
        std::string key;
        std::string value;
        if (!splitLine(line, address, key, value)) {
            warnings << "state file line " << lineNumber << " does not read; kept in the file, not used\n";
            state.kept.unplaced += line + "\n";
            continue;
        }
        const auto rating = ratings.find(address);
        if (key == "model") {
            // An address not in the chain, or a different model at a chain address, opens an
            // OtherUnit block. Only the second case is warned about, and both keep the model line.
            // A later model line for the same address switches the block again.
            const bool inChain = rating != ratings.end() && value == rating->second->modelName();
            blocks[address] = inChain ? Block::ChainUnit : Block::OtherUnit;
            if (rating != ratings.end() && !inChain)
                warnings << "state file holds a " << value << " at address " << address << ", not a "
                         << rating->second->modelName() << "; its settings are kept but not used\n";
            if (!inChain) state.kept.otherUnits += line + "\n";
            continue;
        }
        // operator[] gives Block::None to an address whose model line has not been seen yet.
        switch (blocks[address]) {
        case Block::None:
            warnings << "state file line " << lineNumber << " comes before the model line of unit " << address
                     << "; kept in the file, not used\n";
            state.kept.unplaced += line + "\n";
            break;
        case Block::OtherUnit:
            state.kept.otherUnits += line + "\n";
            break;
        case Block::ChainUnit: {
            const StoredField *field = findField(key);
            // rating is always found here, since a ChainUnit block is only opened for a chain
            // address. A later line for the same key overrides an earlier one.
            if (field && take(state.settings[address], *rating->second, *field, value)) break;
            warnings << "state file line " << lineNumber << ": "
                     << (field ? "unit " + std::to_string(address) + " refuses this " + key
                               : "no setting is called " + shown(key))
                     << "; kept in the file, not used\n";
            // Refused lines are kept per address, so the next save writes them after that unit's
            // block, where the next load tries them again.
            state.kept.refused[address] += line + "\n";
            break;
        }
        }
    }
    return state;
}

std::string formatStoredState(const Chain &chain, const KeptLines &kept) {
    // Unplaced lines go before every model line, so on the next load they again come before their
    // unit's model line or fail to read.
    std::string text = "# korvatep-sim stored settings: unit.<address>.<name>=<value>\n" + kept.unplaced;
    for (const auto &[address, unit] : chain.units()) {
        const std::string prefix = "unit." + std::to_string(address) + ".";
        text += prefix + "model=" + unit.rating().modelName() + "\n";
        for (const StoredField &f : storedFields)
            text += prefix + f.key + "=" + std::visit(Writer{unit.stored()}, f.field) + "\n";
        if (const auto refused = kept.refused.find(address); refused != kept.refused.end()) text += refused->second;
    }
    // The kept blocks of other units come last; each still opens with its own model line, so it is
    // again sorted to OtherUnit.
    return text + kept.otherUnits;
}

}  // namespace sim
