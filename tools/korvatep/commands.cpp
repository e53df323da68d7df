#include "commands.h"

#include <cstdio>

namespace tool {

void CommandList::runParsed() const {
    for (const auto &[subcommand, run] : commands_) {
        if (subcommand->parsed()) {
            run();
            return;
        }
    }
}

SupplySession openSupply(const GlobalOptions &options, EarlierErrors earlier) {
    if (options.resource.empty()) {
        throw UsageError(
            "no resource: give -r/--resource or set KORVATEP_RESOURCE, "
            "e.g. TCPIP::127.0.0.1::5025::SOCKET");
    }
    SupplySession session(options.resource, options.unit);
    if (options.reset) session.check(KORVATEP_reset(session.handle(), session.channel()), "resetting the unit");
    if (earlier == EarlierErrors::Keep) return session;
    for (const UnitError &entry : session.readErrorQueue()) {
        std::fprintf(stderr, "korvatep: warning: the error queue already held %d %s\n", entry.code, entry.text.c_str());
    }
    return session;
}

void runOnUnit(const GlobalOptions &options, const std::function<void(SupplySession &, Report &)> &body) {
    SupplySession session = openSupply(options);
    Report report;
    body(session, report);
    session.requireEmptyErrorQueue();
    report.print(stdout, options.json);
}

bool parseOnOff(const std::string &word) { return word == "on"; }

}  // namespace tool
