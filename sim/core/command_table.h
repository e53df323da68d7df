// Every command and query the supply understands, one row each.
#ifndef KORVATEP_SIM_COMMAND_TABLE_H
#define KORVATEP_SIM_COMMAND_TABLE_H

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chain.h"

namespace sim {

// What the set form of a command takes.
enum class Arguments { None, Real, TwoReals, ThreeReals, Integer, Switch, BlinkSwitch, Text };

struct Values {
    std::array<double, 3> reals{};
    long integer = 0;
    bool on = false;
    std::string text;
};

// Unit rows act on the addressed unit (every unit for unit 0); chain rows
// on what the units share.
enum class Scope { Unit, Chain };

struct Target {
    Chain &chain;
    Unit *unit;  // null for chain rows
};

using SetHandler = ScpiError (*)(Target &, const Values &);
using QueryHandler = std::string (*)(Target &);

struct CommandRow {
    std::string_view header;  // keywords with their short form in upper case: "SOURce:VOLTage"
    Scope scope;
    Arguments arguments;
    SetHandler set;      // null: query only
    QueryHandler query;  // null: no query form
};

std::span<const CommandRow> commandTable();

// The row whose keywords match (each in its short or long form), or null.
const CommandRow *findCommand(const std::vector<std::string> &upperKeywords);

}  // namespace sim

#endif
