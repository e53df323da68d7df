// QARNEL's command line: the connection to start with instead of asking in
// the interface popup, and --help and --version. Everything else is left to
// the user-interface runtime (Qt's own options).
#ifndef QARNEL_COMMAND_LINE_H
#define QARNEL_COMMAND_LINE_H

#include <string>
#include <vector>

struct CommandLine {
    bool noInstrument = false;  // --no-instrument
    std::string resource;       // --resource NAME
    // The arguments for the runtime: the program's without ours, null-ended.
    std::vector<char *> runtimeArguments;
    bool connectionGiven() const { return noInstrument || !resource.empty(); }
};

// readCommandLine's result when the program goes on to start.
inline constexpr int kCommandLineGoesOn = -1000;

// Reads the options into `commandLine`. Returns kCommandLineGoesOn, or the
// program's exit code when it ends here: 0 after printing the help or the
// version, 2 after a wrong option (the usage goes to standard error).
int readCommandLine(int argc, char **argv, CommandLine &commandLine);

// interfaceSel for a VISA resource name: 1 GPIB, 2 serial ("ASRL"), 3 LAN
// ("TCPIP"); other names count as GPIB, whose session keeps VISA's defaults.
int interfaceKindOf(const char *resource);
// The port number of "ASRL<n>::INSTR"; 0 when the name gives a device path.
int serialPortNumberOf(const char *resource);

#endif
