// The subcommands: each group adds its subcommands to the parser and says
// what runs when one of them was given.
#ifndef KORVATEP_TOOL_COMMANDS_H
#define KORVATEP_TOOL_COMMANDS_H

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "report.h"
#include "supply_session.h"

namespace tool {

struct GlobalOptions {
    std::string resource;           // -r/--resource or KORVATEP_RESOURCE
    std::string units = "1";        // -u: N, a list N,M,... or all
    bool unitGiven = false;         // -u was on the command line
    std::optional<double> timeout;  // --timeout or KORVATEP_TIMEOUT, seconds
    bool json = false;
    bool reset = false;

    // The one unit -u names; a usage error for a list or "all".
    int unit() const;
    // The units -u names, in the order given; empty for "all".
    std::vector<int> unitList() const;
    bool allUnits() const { return units == "all"; }
};

// Checks -u's text: 1 to 31, a comma list of those, or "all".
const CLI::Validator &unitsText();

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
void addListCommand(CLI::App &app, const GlobalOptions &options, CommandList &commands);
void addProfileCommands(CLI::App &app, const GlobalOptions &options, CommandList &commands);

// Opens the session and resets the unit when --reset was given. Entries
// already in the chain's error queue belong to earlier work: unless kept,
// they are printed as warnings and removed, so that what the queue holds
// after the command is the command's own doing. Then each unit of `units`
// (by default the one -u names) must answer: an absent one fails with
// "unit N is not in the chain".
enum class EarlierErrors { Warn, Keep };
SupplySession openSupply(const GlobalOptions &options, EarlierErrors earlier = EarlierErrors::Warn);
SupplySession openSupplyOn(const GlobalOptions &options, const std::vector<int> &units);

// The common run of a command: open, `body`, then the error queue must be
// empty; the report is printed only then.
void runOnUnit(const GlobalOptions &options, const std::function<void(SupplySession &, Report &)> &body);

// "on"/"off" as given on the command line.
bool parseOnOff(const std::string &word);

// Throws UnitFailure "OVP tripped when the output was switched on" when the
// unit's protection condition shows a trip.
void requireNoTrip(const SupplySession &supply, int unit, const std::string &when);

// Switches the unit's output off and reads it back: nothing when it reads
// off, else why not in words ("-221 Settings conflict"). Throws
// DriverFailure when the link fails.
std::optional<std::string> switchOffAndReadBack(const SupplySession &supply, int unit);

// "OUTPUT STILL ON at unit 1: -221 Settings conflict".
std::string outputStillOnWords(int unit, const std::string &why);

// The chain's error entries in words: "-221 Settings conflict; -222 ...".
std::string unitErrorsText(const std::vector<UnitError> &errors);

}  // namespace tool

#endif
