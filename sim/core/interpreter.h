// Runs one program-message line on the chain and forms its reply.
#ifndef KORVATEP_SIM_INTERPRETER_H
#define KORVATEP_SIM_INTERPRETER_H

#include <string>
#include <string_view>
#include <vector>

#include "chain.h"
#include "command_table.h"

namespace sim {

struct LineResult {
    // A line with at least one query gets exactly one reply line: the
    // answers joined by ';', a failed query answering with nothing, so a
    // client waiting for its reply never waits in vain.
    bool hasQuery = false;
    std::string reply;  // without line terminator
    std::vector<const CommandRow *> queriesAsked;
    // A command addressed a unit other than the first, the one the
    // interface reaches directly: the rest are reached over the slave link.
    bool beyondFirstUnit = false;
};

LineResult executeLine(Chain &chain, std::string_view line);

// The row of a query written as a client would ("MEAS:VOLT?"), or null.
const CommandRow *findQuery(std::string_view header);
// The row of a setting command written without its parameters ("OUTP:STAT"), or null.
const CommandRow *findSetting(std::string_view header);

}  // namespace sim

#endif
