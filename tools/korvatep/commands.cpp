/*
 * Shared helpers of the korvatep subcommands: reading and checking -u, running the parsed
 * subcommand, and opening a SupplySession that either drains or keeps the chain's earlier errors
 * and checks that each named unit answers. They also put output switch-offs and error entries into
 * words. runOnUnit strings these together: open, run the body, require an empty error queue, and
 * only then print the report.
 */
#include "commands.h"

#include <cstdio>
#include <regex>

#include "chain_scan.h"
#include "register_words.h"

namespace tool {

namespace {

// The room for the driver's text reply in requireNoTrip.
constexpr std::size_t replyRoom = 256;

void warnEarlierErrors(const SupplySession &session) {
    for (const UnitError &entry : session.readErrorQueue()) {
        std::fprintf(stderr, "korvatep: warning: the chain's error queue already held %d %s\n", entry.code,
                     entry.text.c_str());
    }
}

// The driver's opening already read unit 1's identity; any other unit is
// asked for its own, and an absent one's -241 is taken out of the queue.
void requirePresent(const SupplySession &session, int unit) {
    if (unit == 1) return;
    // An empty probe.unit means no unit answered at that address; a failed query throws through
    // check first.
    const korvatep::units::ProbeResult probe = korvatep::units::probeUnit(session.handle(), unit);
    session.check(probe.status, "asking unit " + std::to_string(unit) + " for its identity");
    if (probe.unit) return;
    session.readErrorQueue();
    throw UnitFailure("unit " + std::to_string(unit) + " is not in the chain");
}

}  // namespace

int GlobalOptions::unit() const {
    const std::vector<int> list = unitList();
    // For example "-u 1,2" gives two units and "all" gives none, and both are refused.
    if (list.size() != 1) throw UsageError("-u takes one unit here; a list or all is for log");
    return list.front();
}

std::vector<int> GlobalOptions::unitList() const {
    std::vector<int> list;
    if (allUnits()) return list;
    std::size_t start = 0;
    // Traced for "1,02,5": "1" (comma at 1), then "02" read as 2 (comma at 4), then "5" at npos,
    // giving {1,2,5}. The validator keeps stoi from meeting empty pieces.
    while (start <= units.size()) {
        const std::size_t comma = units.find(',', start);
        list.push_back(std::stoi(units.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return list;
}

const CLI::Validator &unitsText() {
    static const CLI::Validator validator(
        [](std::string &text) {
            // Leading zeros pass: "007" is 7. "0" and "32" fail.
            static const std::regex list(R"(0*([1-9]|[12]\d|3[01])(,0*([1-9]|[12]\d|3[01]))*)");
            // CLI11 treats an empty returned string as valid.
            if (text == "all" || std::regex_match(text, list)) return std::string();
            return "unit must be 1 to 31, a list like 1,2,5, or all: " + text;
        },
        "N|N,M,...|all");
    return validator;
}

void CommandList::runParsed() const {
    // The first parsed subcommand in add order runs; if none was parsed, nothing runs.
    for (const auto &[subcommand, run] : commands_) {
        if (subcommand->parsed()) {
            run();
            return;
        }
    }
}

SupplySession openSupplyOn(const GlobalOptions &options, const std::vector<int> &units) {
    if (options.resource.empty()) {
        throw UsageError(
            "no resource: give -r/--resource or set KORVATEP_RESOURCE, "
            "e.g. TCPIP::127.0.0.1::5025::SOCKET");
    }
    // With no units the session opens on unit 1 and no presence check follows.
    SupplySession session(options.resource, units.empty() ? 1 : units.front(), options.timeout);
    warnEarlierErrors(session);
    for (int unit : units) requirePresent(session, unit);
    // The reset comes after the presence checks, so it goes only to a unit that answered.
    if (options.reset) session.check(KORVATEP_reset(session.handle(), session.channel()), "resetting the unit");
    return session;
}

SupplySession openSupply(const GlobalOptions &options, EarlierErrors earlier) {
    // The Warn path checks -u's single unit for presence.
    if (earlier == EarlierErrors::Warn) return openSupplyOn(options, {options.unit()});
    // Called only so that the missing resource raises its usage error.
    if (options.resource.empty()) return openSupplyOn(options, {});  // the usage error
    // The error queue is the chain's, whichever unit -u names: kept as it is.
    return SupplySession(options.resource, options.unit(), options.timeout);
}

void runOnUnit(const GlobalOptions &options, const std::function<void(SupplySession &, Report &)> &body) {
    SupplySession session = openSupply(options);
    Report report;
    body(session, report);
    // If the queue holds entries this throws, and the report is never printed.
    session.requireEmptyErrorQueue();
    report.print(stdout, options.json);
}

// Any word other than "on" reads as off.
bool parseOnOff(const std::string &word) { return word == "on"; }

void requireNoTrip(const SupplySession &supply, int unit, const std::string &when) {
    ViUInt8 condition = 0;
    char driverText[replyRoom] = {};
    const std::string channel = std::to_string(unit);
    supply.check(KORVATEP_ProtCondQuery(supply.handle(), channel.c_str(), &condition, driverText),
                 "reading the protection condition");
    // The condition bits are turned into trip names; with two or more, the message joins them with
    // " and ".
    const std::vector<std::string> trips = readings::protectionTrips(condition);
    if (!trips.empty()) throw UnitFailure(readings::joinWords(trips, " and ") + " tripped " + when);
}

std::string unitErrorsText(const std::vector<UnitError> &errors) {
    std::string text;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        text += (i ? "; " : "") + std::to_string(errors[i].code) + " " + errors[i].text;
    }
    return text;
}

std::optional<std::string> switchOffAndReadBack(const SupplySession &supply, int unit) {
    const std::string channel = std::to_string(unit);
    // The queue is read straight after the off command so that its entries can explain an output
    // that stays on.
    supply.check(KORVATEP_OutState(supply.handle(), channel.c_str(), VI_FALSE), "switching the output off");
    const std::vector<UnitError> errors = supply.readErrorQueue();
    ViBoolean on = VI_TRUE;
    supply.check(KORVATEP_OutStateQuery(supply.handle(), channel.c_str(), &on), "reading the output back");
    if (on == VI_FALSE) return std::nullopt;
    // An output that is still on with an empty queue gives "it still reads on"; otherwise the
    // queue's entries are the reason.
    return errors.empty() ? "it still reads on" : unitErrorsText(errors);
}

std::string outputStillOnWords(int unit, const std::string &why) {
    return "OUTPUT STILL ON at unit " + std::to_string(unit) + ": " + why;
}

}  // namespace tool
