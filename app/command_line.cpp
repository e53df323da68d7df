/*
 * Splits the program's arguments into its own options and the ones left for the user-interface
 * runtime, and reads a VISA resource name for its interface kind and serial port. readCommandLine
 * fills a CommandLine: --help or --version ends the run with 0, a wrong option ends it with 2
 * through wrongOption, and otherwise runtimeArguments ends up holding argv[0], then every argument
 * it does not know in its order, then a closing null.
 */
#include "command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kUsage =
    "Usage: QARNEL [--resource NAME | --no-instrument] [Qt options]\n"
    "Front panel of Balmique DC power supplies (the KORVATEP driver).\n"
    "\n"
    "  --resource NAME   connect to the supply at the VISA resource NAME without\n"
    "                    asking in the interface popup, for example\n"
    "                    TCPIP::192.168.0.10::5025::SOCKET, GPIB::5::INSTR, ASRL1::INSTR\n"
    "  --no-instrument   start on the simulated supply, without the interface popup\n"
    "  --version         print the version and exit\n"
    "  --help            print this help and exit\n"
    "\n"
    "Without options the interface popup asks how the supply is connected.\n";

// The prefix must be given in upper case, since only the text is upper-cased; a text shorter than
// the prefix fails at its terminating zero.
bool startsWithIgnoringCase(const char *text, const char *prefix) {
    for (; *prefix; ++text, ++prefix)
        if (std::toupper(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

int wrongOption(const char *problem) {
    std::fprintf(stderr, "QARNEL: %s\n%s", problem, kUsage);
    return 2;
}

}  // namespace

int readCommandLine(int argc, char **argv, CommandLine &commandLine) {
    if (argc > 0 && argv && argv[0]) commandLine.runtimeArguments.push_back(argv[0]);
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("QARNEL %s\n", QARNEL_VERSION);
            return 0;
        }
        if (std::strcmp(argument, "--no-instrument") == 0) {
            commandLine.noInstrument = true;
        } else if (std::strcmp(argument, "--resource") == 0) {
            // A missing or empty name after --resource is an error; ++i then consumes the name so
            // it is not read as an option.
            if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1]) return wrongOption("--resource needs a resource name");
            commandLine.resource = argv[++i];
        } else if (std::strncmp(argument, "--resource=", 11) == 0 && argument[11]) {
            commandLine.resource = argument + 11;
        } else {
            commandLine.runtimeArguments.push_back(argv[i]);
        }
    }
    // Checked after the loop, so the two options conflict in either order.
    if (commandLine.noInstrument && !commandLine.resource.empty())
        return wrongOption("--resource and --no-instrument exclude each other");
    commandLine.runtimeArguments.push_back(nullptr);
    return kCommandLineGoesOn;
}

int interfaceKindOf(const char *resource) {
    if (startsWithIgnoringCase(resource, "ASRL")) return 2;
    if (startsWithIgnoringCase(resource, "TCPIP")) return 3;
    return 1;
}

// Assumes the name starts with "ASRL": "ASRL12::INSTR" gives 12, as strtol stops at the first
// colon; a name without a digit there gives 0, and so does a number above 32767, the largest
// ViInt16 that comPort holds.
int serialPortNumberOf(const char *resource) {
    const char *digits = resource + 4;  // after "ASRL"
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return 0;
    const long number = std::strtol(digits, nullptr, 10);
    return number > 32767 ? 0 : static_cast<int>(number);
}
