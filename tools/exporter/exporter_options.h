// The exporter's command line, parsed without I/O: what to poll, how often,
// and where to serve the metrics.
#ifndef KORVATEP_EXPORTER_OPTIONS_H
#define KORVATEP_EXPORTER_OPTIONS_H

#include <chrono>
#include <string>
#include <vector>

#include "service_command_line.h"

namespace exporter {

struct Options {
    std::vector<std::string> resources;  // one VISA resource per supply
    // Empty: the units a scan of the chain finds (at start, on SIGHUP and
    // after a reconnect). Otherwise exactly these addresses, in order.
    std::vector<int> units;
    std::chrono::milliseconds interval{1000};
    std::chrono::milliseconds timeout{2000};
    std::string listen = "127.0.0.1:9588";  // numeric IPv4 HOST:PORT
};

using CommandLine = service::CommandLine<Options>;

CommandLine parseCommandLine(int argc, const char *const argv[]);

}  // namespace exporter

#endif
