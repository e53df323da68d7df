// The simulator's command line.
#ifndef KORVATEP_SIM_OPTIONS_H
#define KORVATEP_SIM_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "session.h"
#include "unit.h"

namespace sim {

struct Options {
    std::string host = "127.0.0.1";
    int port = 5025;
    bool pty = false;
    std::vector<UnitRating> units;
    std::string calibrationCode = "7391";
    std::optional<std::string> stateFile;
    bool trace = false;
    double idleTimeoutSeconds = 0.0;  // a TCP client silent this long is disconnected; 0 never
    bool exitOnStdinEof = false;
    double baud = 0.0;  // the pseudo-terminal's characters go at this serial rate; 0 at once
    FaultOptions faults;
    // Fault: setting commands a unit refuses (--refuse "ADDRESS:COMMAND [PARAMETERS]").
    struct RefusedSetting {
        int address = 0;
        std::string command;                    // as a client writes it, without parameters: "OUTP:STAT"
        std::optional<std::string> parameters;  // only with these parameters ("0"); any when none
    };
    std::vector<RefusedSetting> refusedSettings;
    bool help = false;
    bool version = false;
};

// Fills `options` from the arguments; on a mistake says what is wrong in `error`.
bool parseOptions(const std::vector<std::string> &arguments, Options &options, std::string &error);

const char *usageText();

}  // namespace sim

#endif
