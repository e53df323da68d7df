// korvatep: the supply from the shell. Parses the command line (CLI11),
// runs one subcommand on the driver and ends with one of the exit statuses
// of exit_status.h.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "number_text.h"
#include "uimessage.h"

using namespace tool;

namespace {

// The driver reports its start-up failures as a message popup as well; the
// tool says the same in its own words, so the popup stays silent.
int quietPopup(const char *, const char *) { return 0; }

// The deepest subcommand the parser reached, for its usage.
const CLI::App &reachedCommand(const CLI::App &app) {
    for (const CLI::App *sub : app.get_subcommands()) return reachedCommand(*sub);
    return app;
}

// One line saying what is wrong, and where the usage is told.
int usageError(const CLI::App &app, const std::string &message) {
    const CLI::App &command = reachedCommand(app);
    std::cerr << "korvatep: " << message << "\nsee korvatep " << (&command == &app ? "" : command.get_name() + " ")
              << "--help\n";
    return exitUsage;
}

void printJson(const std::string &object) {
    std::printf("%s\n", object.c_str());
    std::fflush(stdout);
}

// The error queue is the chain's: an entry cannot be pinned on a unit.
// Each entry is told once, however often the unit queued it.
int unitRefused(const UnitRefused &refused, const GlobalOptions &options) {
    std::vector<UnitError> entries;
    for (const UnitError &entry : refused.errors) {
        const auto same = [&](const UnitError &e) { return e.code == entry.code && e.text == entry.text; };
        if (std::none_of(entries.begin(), entries.end(), same)) entries.push_back(entry);
    }
    for (const UnitError &entry : entries) {
        std::fprintf(stderr, "korvatep: the chain reported %d %s\n", entry.code, entry.text.c_str());
    }
    if (options.json) {
        Report report;
        report.errors(entries);
        report.print(stdout, true);
    }
    return exitUnitError;
}

int unitFailure(const UnitFailure &failure, const GlobalOptions &options) {
    std::fprintf(stderr, "korvatep: %s\n", failure.what());
    if (options.json) printJson("{\"unit_error\": {\"message\": " + jsonString(failure.what()) + "}}");
    return exitUnitError;
}

int driverFailure(const DriverFailure &failure, const GlobalOptions &options) {
    std::fprintf(stderr, "korvatep: %s\n", failure.what());
    if (options.json) {
        printJson("{\"driver_error\": {\"status\": " + std::to_string(failure.status) +
                  ", \"message\": " + jsonString(failure.what()) + "}}");
    }
    return exitDriverFailure;
}

}  // namespace

int main(int argc, char **argv) {
    SetMessagePopupHandler(quietPopup);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as a write error instead of killing the tool

    CLI::App app(
        "Drive a Balmique supply (or a chain of up to 31 units) through the KORVATEP driver.\n"
        "Exit status: 0 success, 1 a file cannot be written, 2 usage error, 3 driver or VISA failure,\n"
        "4 the unit reported an error (its error queue held entries after the command), is not in the chain,\n"
        "or its output tripped, 5 a sweep or profile stopped on Ctrl-C, SIGTERM, SIGHUP or a closed output,\n"
        "6 a profile step's time limit passed, 7 an output a sweep or profile switched off still reads on.",
        "korvatep");
    GlobalOptions options;
    app.add_option("-r,--resource", options.resource, "VISA resource, e.g. TCPIP::127.0.0.1::5025::SOCKET")
        ->envname("KORVATEP_RESOURCE");
    CLI::Option *unitOption = app.add_option("-u,--unit", options.units,
                                             "unit address in the chain, 1 to 31; log also takes a list (1,2,5) or all")
                                  ->check(unitsText())
                                  ->capture_default_str();
    app.add_option("--timeout", options.timeout,
                   "seconds to wait for each reply before giving up (the session's VISA time-out)")
        ->envname("KORVATEP_TIMEOUT")
        ->check(positiveDecimal());
    app.add_flag("--json", options.json, "print results as one JSON object");
    app.add_flag("--reset", options.reset, "reset the unit (*RST) before the command; never done otherwise");
    app.set_version_flag("--version", "korvatep " QARNEL_VERSION);
    app.require_subcommand(0, 1);
    app.fallthrough();  // the options above may also follow the subcommand

    CommandList commands;
    addReadingCommands(app, options, commands);
    addSettingCommands(app, options, commands);
    addScpiCommand(app, options, commands);
    addLogCommand(app, options, commands);
    addListCommand(app, options, commands);
    addProfileCommands(app, options, commands);
    for (CLI::App *subcommand : app.get_subcommands({})) {
        subcommand->footer(
            "Shared options, before or after the subcommand: -r/--resource RESOURCE (or the "
            "environment variable KORVATEP_RESOURCE), -u/--unit N, --timeout SECONDS (or KORVATEP_TIMEOUT), "
            "--json, --reset; see korvatep --help.");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp &help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion &version) {
        return app.exit(version);
    } catch (const CLI::ParseError &error) {
        return usageError(app, error.what());
    }

    if (app.get_subcommands().empty()) return usageError(app, "a subcommand is required");
    options.unitGiven = unitOption->count() > 0;
    try {
        commands.runParsed();
        return exitSuccess;
    } catch (const UsageError &error) {
        return usageError(app, error.what());
    } catch (const UnitRefused &refused) {
        return unitRefused(refused, options);
    } catch (const UnitFailure &failure) {
        return unitFailure(failure, options);
    } catch (const StopFailure &stopped) {
        return stopped.exitStatus;
    } catch (const DriverFailure &failure) {
        return driverFailure(failure, options);
    } catch (const OtherFailure &failure) {
        std::fprintf(stderr, "korvatep: %s\n", failure.what());
        return exitOtherFailure;
    }
}
