// What the services (exporter, gateway) share of their command lines: the
// outcome of parsing, help and version handled alike, and one-line errors.
#ifndef KORVATEP_SERVICE_COMMAND_LINE_H
#define KORVATEP_SERVICE_COMMAND_LINE_H

#include <csignal>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace service {

enum class Outcome { Run, Help, Version, UsageError };

template <class Options>
struct CommandLine {
    using Outcome = service::Outcome;
    Outcome outcome = Outcome::Run;
    Options options;
    std::string text;  // the help, the version, or the one-line error
};

// A value the service's own checks refuse, told in one line.
struct BadOption : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses argv into app, then runs the service's own checks; help, version
// and every refusal (CLI11's or a BadOption) become the outcome and its text.
Outcome parseServiceCommandLine(CLI::App &app, const std::string &version, int argc, const char *const argv[],
                                const std::function<void()> &check, std::string &text);

// Prints what a non-Run outcome has to say; returns the exit status when
// the program stops here, nothing when it should run.
std::optional<int> stopBeforeRunning(Outcome outcome, const std::string &text, const char *program);

// Blocks these signals in the calling thread and every thread it starts
// from then on, so that the main thread alone takes them with sigwait on
// the set returned.
sigset_t blockSignalsForMainThread(std::initializer_list<int> signals);

}  // namespace service

#endif
