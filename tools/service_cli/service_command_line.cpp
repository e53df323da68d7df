/*
 * Shares the command-line handling of the services. parseServiceCommandLine turns CLI11's help,
 * version and parse errors, and the service's BadOption, into an Outcome and its text.
 * stopBeforeRunning then prints that text and picks the exit status. Signals are blocked before
 * any thread is started, so the main thread alone receives them.
 */
#include "service_command_line.h"

#include <cstdio>

#include <pthread.h>
#include <CLI/CLI.hpp>

namespace service {

namespace {

constexpr int exitUsage = 2;

}  // namespace

Outcome parseServiceCommandLine(CLI::App &app, const std::string &version, int argc, const char *const argv[],
                                const std::function<void()> &check, std::string &text) {
    // Registered before parsing, so -V makes parse throw CallForVersion.
    app.set_version_flag("-V,--version", version);
    try {
        app.parse(argc, argv);
        // Runs only once parsing has succeeded; a BadOption thrown here becomes a usage error.
        check();
        return Outcome::Run;
    } catch (const CLI::CallForHelp &) {
        text = app.help();
        return Outcome::Help;
    } catch (const CLI::CallForVersion &) {
        text = version + "\n";
        return Outcome::Version;
    } catch (const CLI::ParseError &error) {
        text = error.what();
    } catch (const BadOption &error) {
        text = error.what();
    }
    return Outcome::UsageError;
}

std::optional<int> stopBeforeRunning(Outcome outcome, const std::string &text, const char *program) {
    switch (outcome) {
    case Outcome::Help:
    case Outcome::Version:
        std::fputs(text.c_str(), stdout);
        return 0;
    case Outcome::UsageError:
        std::fprintf(stderr, "%s: %s (see --help)\n", program, text.c_str());
        return exitUsage;
    case Outcome::Run:
        break;
    }
    return std::nullopt;
}

sigset_t blockSignalsForMainThread(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : signals) sigaddset(&set, signal);
    // Threads copy the mask of the thread that starts them, so this must run before any is
    // started.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

}  // namespace service
