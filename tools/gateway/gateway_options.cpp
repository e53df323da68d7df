/*
 * Turns the gateway's command line into Options. CLI11 declares each option with its range, and
 * the seconds values and the allow list are staged in local variables. A check passed to
 * parseServiceCommandLine then rejects bad combinations, validates the listen addresses through
 * parseListenAddress, and converts the staged values into durations and networks.
 */
#include "gateway_options.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <arpa/inet.h>
#include <CLI/CLI.hpp>

namespace gateway {

namespace {

using service::BadOption;

const char *const description =
    "Share one chain of Balmique supplies with many programs: the gateway owns the one link to the chain\n"
    "(serial, GPIB or LAN socket) and serves any number of clients, each line of each client in turn,\n"
    "each reply to the client that asked. It checks that the chain answers *IDN? before serving, and\n"
    "never resets or clears it.";

const char *const footer =
    "Clients connect as to a LAN socket instrument: TCPIP::HOST::PORT::SOCKET. The line \"listening HOST\n"
    "PORT\" (and \"listening-background HOST PORT\") on standard output tells where once the gateway\n"
    "serves; with --vxi11 the lines \"vxi11 HOST PORT\" and \"portmapper HOST PORT\" (or \"portmapper\n"
    "rpcbind\") come first. Events go to standard error, one time-stamped line each. SIGINT or SIGTERM\n"
    "stop it.\n"
    "Exit status: 0 stopped by a signal, 1 cannot serve (an address is in use), 2 usage error.\n"
    "Example: korvatep-gateway --resource ASRL/dev/ttyUSB0::INSTR --listen 0.0.0.0:5026 --allow 192.0.2.0/24";

// Throws BadOption naming the option when parseListenAddress rejects the text; otherwise returns
// the text unchanged.
std::string checkListen(const std::string &option, const std::string &text) {
    ListenAddress address;
    if (!parseListenAddress(text, address)) {
        throw BadOption(option + " takes HOST:PORT with a numeric address (127.0.0.1:5026, [::1]:5026), not \"" +
                        text + "\"");
    }
    return text;
}

}  // namespace

bool parseListenAddress(const std::string &text, ListenAddress &address) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    const bool bracketed = host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    unsigned char bytes[16];
    // Only a numeric address passes: inet_pton refuses names, so "localhost:5026" fails.
    if (inet_pton(bracketed ? AF_INET6 : AF_INET, host.c_str(), bytes) != 1) return false;
    const char *first = text.data() + colon + 1;
    const char *last = text.data() + text.size();
    int port = -1;
    const auto [stop, error] = std::from_chars(first, last, port);
    // The port must fill the rest of the text: "5026x" and an empty port fail, a value beyond int
    // fails through from_chars' error, and 0 is accepted.
    if (first == last || error != std::errc() || stop != last || port < 0 || port > 65535) return false;
    address = {host, port};
    return true;
}

CommandLine parseCommandLine(int argc, const char *const argv[]) {
    CommandLine result;
    Options &options = result.options;
    CLI::App app(description, "korvatep-gateway");
    app.footer(footer);
    // Staged as seconds and turned into milliseconds by the check below; 2.0 gives 2000 ms when
    // the option is absent.
    double timeout = 2.0;
    double shareReplies = 0.0;
    // Seeded from the limits' own value, so leaving --idle-timeout out keeps it.
    long long idleSeconds = options.limits.idleTimeout.count();
    std::vector<std::string> allowed;
    // The only required option; an explicitly empty value is refused in the check below.
    app.add_option("-r,--resource", options.resource,
                   "VISA resource of the chain, e.g. ASRL/dev/ttyUSB0::INSTR, GPIB0::5::INSTR, "
                   "TCPIP::192.0.2.10::5025::SOCKET")
        ->type_name("RESOURCE")
        ->required();
    app.add_option("-l,--listen", options.listen,
                   "numeric HOST:PORT of the raw-socket service (default 127.0.0.1:5026, loopback only)")
        ->type_name("HOST:PORT");
    app.add_option("--listen-background", options.listenBackground,
                   "numeric HOST:PORT of the same service for background pollers such as the exporter: their "
                   "lines run only when no other client's are waiting and the others' last line ended 10 ms ago, "
                   "or had waited 0.5 s (default: none)")
        ->type_name("HOST:PORT");
    app.add_option("-t,--timeout", timeout, "seconds the chain may take to answer one line, 0.1 to 60 (default 2)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.1, 60.0));
    app.add_option("--share-replies", shareReplies,
                   "seconds, 0 to 10, within which the reply to a measurement query (MEAS...?) also answers the "
                   "same query of another client, unless a command went to the chain between (default 0: off)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 10.0));
    app.add_option("-a,--allow", allowed,
                   "ADDRESS/PREFIX of a network whose peers may connect, e.g. 192.0.2.0/24; repeatable "
                   "(default: loopback only; given, only the networks named)")
        ->type_name("ADDRESS/PREFIX")
        ->take_all()
        ->allow_extra_args(false);
    app.add_option("--max-clients", options.limits.maxClients, "clients connected at once (default 64)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
    app.add_option("--max-line", options.limits.maxLineLength,
                   "bytes of one line; a longer one drops its client (default 4096)")
        ->type_name("BYTES")
        ->check(CLI::Range(16, 1 << 20));
    app.add_option("--max-queued", options.limits.maxQueuedLines,
                   "lines of one client waiting for the chain; more are left unread (default 16)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    app.add_option("--idle-timeout", idleSeconds,
                   "seconds a client may stay silent with nothing waiting before it is dropped (default 3600)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 86400));
    app.add_option("--vxi11", options.vxi11,
                   "numeric HOST:PORT of a VXI-11 service too, reached as TCPIP::HOST::inst0::INSTR; port 0 takes "
                   "any free port, which clients find through the port mapper (default: no VXI-11 service)")
        ->type_name("HOST:PORT");
    app.add_option("--portmapper", options.portMapper,
                   "answer the port mapper's queries on this port of the VXI-11 host (0: any free port) "
                   "(default: register with the system's rpcbind when it runs, else answer on 111)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--off-when-holder-lost", options.offWhenHolderLost,
                 "when a VXI-11 client holding the device lock disappears without releasing it (killed, crashed, "
                 "network gone), switch off every output of the chain before anyone else gets the device");
    const std::string version = std::string("korvatep-gateway ") + QARNEL_VERSION;
    // Holds the checks CLI11's per-option validators cannot express and the conversions of the
    // staged values; each problem is thrown as BadOption.
    result.outcome = service::parseServiceCommandLine(app, version, argc, argv, [&] {
        if (options.resource.empty()) throw BadOption("--resource must not be empty");
        // --listen is checked every time; the optional addresses only when set.
        checkListen("--listen", options.listen);
        if (!options.listenBackground.empty()) checkListen("--listen-background", options.listenBackground);
        if (!options.vxi11.empty()) checkListen("--vxi11", options.vxi11);
        // The port mapper and the holder-lost switch act on the VXI-11 service only; a portMapper
        // of zero or more counts as given.
        if (options.vxi11.empty() && (options.portMapper >= 0 || options.offWhenHolderLost)) {
            throw BadOption("--portmapper and --off-when-holder-lost need --vxi11");
        }
        // llround turns seconds into whole milliseconds: 0.25 gives 250 ms, the lowest --timeout
        // of 0.1 gives 100 ms, and --share-replies 0 gives zero, which keeps sharing off.
        options.timeout = std::chrono::milliseconds(std::llround(timeout * 1000.0));
        options.shareReplies = std::chrono::milliseconds(std::llround(shareReplies * 1000.0));
        options.limits.idleTimeout = std::chrono::seconds(idleSeconds);
        options.allowed = allowed.empty() ? loopbackNetworks() : std::vector<Network>{};
        for (const std::string &text : allowed) {
            const std::optional<Network> network = parseNetwork(text);
            // One malformed entry rejects the whole command line, and the message quotes the text.
            if (!network) throw BadOption("--allow takes ADDRESS/PREFIX (192.0.2.0/24, fd00::/8), not \"" + text + "\"");
            options.allowed.push_back(*network);
        }
    }, result.text);
    return result;
}

}  // namespace gateway
