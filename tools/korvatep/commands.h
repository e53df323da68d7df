// The subcommands: each group adds its subcommands to the parser and says
// what runs when one of them was given.
#ifndef KORVATEP_TOOL_COMMANDS_H
#define KORVATEP_TOOL_COMMANDS_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "report.h"
#include "supply_session.h"

namespace tool {

struct GlobalOptions {
    std::string resource;  // -r/--resource or KORVATEP_RESOURCE
    int unit = 1;
    bool json = false;
    bool reset = false;
};

class CommandList {
public:
    void add(CLI::App *subcommand, std::function<void()> run) { commands_.emplace_back(subcommand, std::move(run)); }
    // Runs the subcommand the parser saw.
    void runParsed() const;

private:
    std::vector<std::pair<CLI::App *, std::function<void()>>> commands_;
};

void addReadingCommands(CLI::App &app, const GlobalOptions &options, CommandList &commands);
void addSettingCommands(CLI::App &app, const GlobalOptions &options, CommandList &commands);
void addScpiCommand(CLI::App &app, const GlobalOptions &options, CommandList &commands);
void addLogCommand(CLI::App &app, const GlobalOptions &options, CommandList &commands);

// Opens the session on the chosen unit and resets it when --reset was
// given. Entries already in the unit's error queue belong to earlier work:
// unless kept, they are printed as warnings and removed, so that what the
// queue holds after the command is the command's own doing.
enum class EarlierErrors { Warn, Keep };
SupplySession openSupply(const GlobalOptions &options, EarlierErrors earlier = EarlierErrors::Warn);

// The common run of a command: open, `body`, then the error queue must be
// empty; the report is printed only then.
void runOnUnit(const GlobalOptions &options, const std::function<void(SupplySession &, Report &)> &body);

// "on"/"off" as given on the command line.
bool parseOnOff(const std::string &word);

}  // namespace tool

#endif
