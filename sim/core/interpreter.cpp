/*
 * Runs one line of program messages. Each command is split off, parsed and looked up in the
 * command table, first relative to the previous header's path when it has no leading ':'. Its
 * parameters are read into Values, and the row's set or query handler runs on the chain, on one
 * unit or on every unit. Every outcome, success included, goes to chain.report with the address
 * used. Query answers are joined into one reply. The chain is updated before the line and after
 * each dispatched command.
 */
#include "interpreter.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "number_format.h"
#include "scpi_syntax.h"

namespace sim {

namespace {

constexpr double largestInteger = 1e12;  // beyond any register or count; keeps the cast defined

// SCPI's decimal form; "inf" and "nan" pass to the range checks, which
// refuse them. A hexadecimal number ("0x5") is bad numeric data, never 5.
ScpiError parseReal(const std::string &token, double &value) {
    if (token.empty()) return ScpiError::MissingParameter;
    if (readDecimal(token, value)) return ScpiError::None;
    // Text not in decimal form goes through strtod only to sort it. Text strtod cannot read whole
    // is DataTypeError. Finite text it does read, such as hexadecimal, is NumericDataError. Only
    // infinities and NaN reach value.
    char *end = nullptr;
    const double converted = std::strtod(token.c_str(), &end);
    if (*end != '\0') return ScpiError::DataTypeError;
    if (std::isfinite(converted)) return ScpiError::NumericDataError;
    value = converted;
    return ScpiError::None;
}

ScpiError parseInteger(const std::string &token, long &value) {
    double real = 0.0;
    const ScpiError error = parseReal(token, real);
    if (error != ScpiError::None) return error;
    if (!std::isfinite(real)) return ScpiError::DataOutOfRange;
    // Clamps to ±largestInteger, then rounds half away from zero: "2.5" gives 3, "-2.5" gives -3
    // and "1e15" gives 1000000000000.
    value = static_cast<long>(std::lround(std::fmax(-largestInteger, std::fmin(largestInteger, real))));
    return ScpiError::None;
}

std::string upper(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Keywords match in any case. Anything else is read as an integer, so "0.6" rounds to 1 and means
// on, while "2" is IllegalParameterValue.
ScpiError parseSwitch(const std::string &token, bool blinkKeywords, bool &on) {
    const std::string word = upper(token);
    if (word == "ON" || (blinkKeywords && word == "BLINKON")) return on = true, ScpiError::None;
    if (word == "OFF" || (blinkKeywords && word == "BLINKOFF")) return on = false, ScpiError::None;
    long number = 0;
    const ScpiError error = parseInteger(token, number);
    if (error != ScpiError::None) return error;
    if (number != 0 && number != 1) return ScpiError::IllegalParameterValue;
    on = number == 1;
    return ScpiError::None;
}

std::size_t tokenCount(Arguments arguments) {
    switch (arguments) {
    case Arguments::None:
        return 0;
    case Arguments::TwoReals:
        return 2;
    case Arguments::ThreeReals:
        return 3;
    default:
        return 1;
    }
}

// Text takes the whole parameter text. Every other form must split into exactly tokenCount tokens,
// so "1,2" for a Real row is ParameterNotAllowed. The default branch serves Real, TwoReals,
// ThreeReals and None (zero tokens). It fills reals from index 0 and stops at the first bad token.
ScpiError parseValues(Arguments arguments, const std::string &parameters, Values &values) {
    if (arguments == Arguments::Text) {
        values.text = textParameter(parameters);
        return values.text.empty() ? ScpiError::MissingParameter : ScpiError::None;
    }
    const std::vector<std::string> tokens = splitParameters(parameters);
    const std::size_t wanted = tokenCount(arguments);
    if (tokens.size() < wanted) return ScpiError::MissingParameter;
    if (tokens.size() > wanted) return ScpiError::ParameterNotAllowed;
    switch (arguments) {
    case Arguments::Integer:
        return parseInteger(tokens[0], values.integer);
    case Arguments::Switch:
        return parseSwitch(tokens[0], false, values.on);
    case Arguments::BlinkSwitch:
        return parseSwitch(tokens[0], true, values.on);
    default:
        for (std::size_t i = 0; i < wanted; ++i) {
            const ScpiError error = parseReal(tokens[i], values.reals[i]);
            if (error != ScpiError::None) return error;
        }
        return ScpiError::None;
    }
}

// The path that a following header without a leading ':' is relative to.
struct HeaderPath {
    std::vector<std::string> keywords;
    std::optional<int> unitNumber;
};

struct Resolved {
    const CommandRow *row = nullptr;
    bool relative = false;  // found below the previous command's path
    std::optional<int> unitNumber;
};

// The path-joined lookup wins when it finds a row, and inherits the path's unit number if the
// command gives none. Example: after "SOUR:VOLT 5", "CURR 2" is tried as SOUR, CURR before CURR
// alone.
Resolved resolve(const CommandText &command, const HeaderPath &path) {
    if (!command.common && !command.absolute && !path.keywords.empty()) {
        std::vector<std::string> relative = path.keywords;
        relative.insert(relative.end(), command.keywords.begin(), command.keywords.end());
        if (const CommandRow *row = findCommand(relative))
            return {row, true, command.unitNumber ? command.unitNumber : path.unitNumber};
    }
    return {findCommand(command.keywords), false, command.unitNumber};
}

// Runs a resolved command; a query's answer goes into `answer`.
ScpiError dispatch(Chain &chain, const CommandRow &row, const CommandText &command, int address, std::string &answer) {
    // A query of a set-only row, or a setting of a query-only row, is UndefinedHeader.
    if (command.query ? !row.query : !row.set) return ScpiError::UndefinedHeader;
    Values values;
    if (command.query) {
        if (!command.parameters.empty()) return ScpiError::ParameterNotAllowed;
    } else {
        // Parameters are read before the address is checked, so a bad parameter is reported even
        // for an absent unit.
        const ScpiError error = parseValues(row.arguments, command.parameters, values);
        if (error != ScpiError::None) return error;
    }
    if (row.scope == Scope::Chain) {
        Target target{chain, nullptr};
        if (command.query) answer = row.query(target);
        return command.query ? ScpiError::None : row.set(target, values);
    }
    if (address < 0 || address > Chain::highestAddress) return ScpiError::HeaderSuffixOutOfRange;
    if (address == 0) {  // every unit; there is no one answer to give
        if (command.query) return ScpiError::HeaderSuffixOutOfRange;
        for (auto &[each, unit] : chain.units()) {
            Target target{chain, &unit};
            // Each unit's outcome is reported under that unit's address and the broadcast itself
            // returns None, so one refusing unit does not stop the others.
            chain.report(chain.refuses(each, row, command.parameters) ? ScpiError::SettingsConflict : row.set(target, values), each);
        }
        return ScpiError::None;
    }
    Unit *unit = chain.unit(address);
    if (!unit) return ScpiError::HardwareMissing;
    Target target{chain, unit};
    if (command.query) {
        answer = row.query(target);
        return ScpiError::None;
    }
    if (chain.refuses(address, row, command.parameters)) return ScpiError::SettingsConflict;
    return row.set(target, values);
}

}  // namespace

// firstAddress is the key of the first entry of chain.units(), or 1 with no units. A command
// without a suffix uses address 1.
LineResult executeLine(Chain &chain, std::string_view line) {
    LineResult result;
    HeaderPath path;
    const int firstAddress = chain.units().empty() ? 1 : chain.units().begin()->first;
    chain.update();
    for (std::string_view text : splitCommands(line)) {
        CommandText command;
        ScpiError error = parseCommand(text, command);
        std::string answer;
        int address = command.unitNumber.value_or(1);
        if (error == ScpiError::None) {
            const Resolved resolved = resolve(command, path);
            address = resolved.unitNumber.value_or(1);
            if (!command.common) {  // a following header may go on from all but the last keyword
                if (!resolved.relative) path.keywords.clear();
                // Only the keywords before the last become the path: after "SOUR:VOLT 5" it is
                // SOUR. A relative match extends the old path, and any other match replaces it.
                // Common commands leave path and unit number as they were.
                path.keywords.insert(path.keywords.end(), command.keywords.begin(), command.keywords.end() - 1);
                path.unitNumber = resolved.unitNumber;
            }
            if (!resolved.row) {
                error = ScpiError::UndefinedHeader;
            } else {
                if (command.query) result.queriesAsked.push_back(resolved.row);
                error = dispatch(chain, *resolved.row, command, address, answer);
                chain.update();  // a changed setpoint takes effect at the time of its command
            }
        }
        // Parse failures and unknown headers are reported as well, under the suffix's address or
        // 1.
        chain.report(error, address);
        if (address != firstAddress) result.beyondFirstUnit = true;
        if (command.query) {
            // A failed query still adds its empty answer, so the ';'-separated fields match the
            // queries one to one.
            if (result.hasQuery) result.reply += ';';
            result.reply += answer;
            result.hasQuery = true;
        }
    }
    return result;
}

// Any row with a query form matches, whether or not the header is written with '?'.
const CommandRow *findQuery(std::string_view header) {
    CommandText command;
    if (parseCommand(header, command) != ScpiError::None) return nullptr;
    const CommandRow *row = findCommand(command.keywords);
    return row && row->query ? row : nullptr;
}

const CommandRow *findSetting(std::string_view header) {
    CommandText command;
    if (parseCommand(header, command) != ScpiError::None || command.query) return nullptr;
    const CommandRow *row = findCommand(command.keywords);
    return row && row->set ? row : nullptr;
}

}  // namespace sim
