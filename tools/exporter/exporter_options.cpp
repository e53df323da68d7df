/*
 * Turns the command-line arguments into exporter Options without I/O. CLI11 first collects each
 * option as raw text. parseServiceCommandLine then runs the callback given here, which converts
 * and checks that text: resources must be non-empty and distinct, the unit list is expanded,
 * seconds are checked against their ranges and become milliseconds, and the listen address must be
 * a numeric IPv4 HOST:PORT. Every rejected value throws service::BadOption with a message that
 * names the option and quotes the text.
 */
#include "exporter_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

#include <arpa/inet.h>
#include <CLI/CLI.hpp>

namespace exporter {

namespace {

// The address range that parseUnit accepts and that "all" expands to.
constexpr int firstUnit = 1;
constexpr int lastUnit = 31;

using service::BadOption;

// SECONDS within [lowest, highest], to the millisecond.
std::chrono::milliseconds parseSeconds(const std::string &option, const std::string &text, double lowest,
                                       double highest) {
    // std::from_chars for a double accepts no leading blank or '+', and it reads "inf" and "nan",
    // which the isfinite check then rejects. The stop != end check rejects trailing text such as
    // "1s".
    double seconds = 0.0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(seconds) || seconds < lowest ||
        seconds > highest) {
        throw BadOption(option + " takes seconds from " + CLI::detail::to_string(lowest) + " to " +
                        CLI::detail::to_string(highest) + ", not \"" + text + "\"");
    }
    // The range is checked before rounding, so "0.1" passes and becomes 100 ms, and "2.0004" gives
    // llround(2000.4) = 2000 ms.
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Needs plain decimal digits only: "05" gives 5, while "+3", " 3", "3x" and "" are each rejected.
int parseUnit(const std::string &text) {
    int unit = 0;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, unit);
    if (text.empty() || error != std::errc() || stop != end || unit < firstUnit || unit > lastUnit) {
        throw BadOption("--units takes addresses 1 to 31 (as 1,2,5-7) or all, not \"" + text + "\"");
    }
    return unit;
}

// "all", or addresses and ranges separated by commas: 1,2,5-7.
std::vector<int> parseUnits(const std::string &text) {
    // Items are split at commas. A dash inside an item splits it into a range whose two ends are
    // each parsed as a unit.
    std::vector<int> units;
    if (text == "all") {
        for (int unit = firstUnit; unit <= lastUnit; ++unit) units.push_back(unit);
        return units;
    }
    // A unit already taken is skipped, so "3,1-3" gives 3, 1, 2 in the order they first appear.
    std::set<int> seen;
    std::size_t start = 0;
    // The loop uses <= so that the text after the last comma is still handled. A trailing comma,
    // or empty text, therefore yields an empty item, which parseUnit rejects.
    while (start <= text.size()) {
        // Without a further comma, find returns npos, which std::min maps to the end of the text.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        // "-3" leaves an empty first part and is rejected. "1-2-3" gives "2-3" as the second part,
        // which fails the full-match check.
        const int from = parseUnit(item.substr(0, dash));
        const int to = dash == std::string::npos ? from : parseUnit(item.substr(dash + 1));
        if (to < from) throw BadOption("--units: the range \"" + item + "\" runs backwards");
        for (int unit = from; unit <= to; ++unit) {
            if (seen.insert(unit).second) units.push_back(unit);
        }
        // After the last item, comma equals the text size, so start moves one past the end and the
        // loop stops.
        start = comma + 1;
    }
    return units;
}

// HOST:PORT with a numeric IPv4 host, as the HTTP server binds it; port 0
// lets the system pick a free one.
std::string checkListen(const std::string &text) {
    const std::size_t colon = text.rfind(':');
    const auto bad = [&text] {
        return BadOption("--listen takes HOST:PORT with a numeric IPv4 address (127.0.0.1:9588), not \"" + text + "\"");
    };
    if (colon == std::string::npos) throw bad();
    const std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    unsigned char address[4];
    int number = -1;
    const auto [stop, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (inet_pton(AF_INET, host.c_str(), address) != 1 || port.empty() || error != std::errc() ||
        stop != port.data() + port.size() || number < 0 || number > 65535) {
        throw bad();
    }
    return text;
}

// Duplicates are found by exact string comparison, so two spellings of the same instrument both
// pass.
void checkResources(const std::vector<std::string> &resources) {
    if (resources.empty()) throw BadOption("--resource is required (one per supply)");
    std::set<std::string> seen;
    for (const std::string &resource : resources) {
        if (resource.empty()) throw BadOption("--resource must not be empty");
        if (!seen.insert(resource).second) throw BadOption("--resource " + resource + " is given twice");
    }
}

const char *const description =
    "Serve the readings of Balmique supplies (each a chain of up to 31 units) as Prometheus metrics.\n"
    "Read-only: it only queries the supplies and never resets, sets, switches or clears anything.\n"
    "Each supply is polled on its own thread; a scrape answers from the latest readings.";

const char *const footer =
    "Metrics are served at http://HOST:PORT/metrics; the line \"listening HOST PORT\" on standard\n"
    "output tells where once the exporter serves. SIGHUP scans the chains again; SIGINT or\n"
    "SIGTERM stop the exporter.\n"
    "Exit status: 0 stopped by a signal, 1 cannot serve (the address is in use), 2 usage error.\n"
    "Example: korvatep-exporter --resource TCPIP::192.0.2.10::5025::SOCKET --units 1-4";

}  // namespace

// Defaults are held as text ("1", "2", and the listen address from Options) so that they pass
// through the same checks as values the user gives.
CommandLine parseCommandLine(int argc, const char *const argv[]) {
    CommandLine result;
    CLI::App app(description, "korvatep-exporter");
    app.footer(footer);
    std::vector<std::string> resources;
    std::string units, interval = "1", timeout = "2", listen = result.options.listen;
    // take_all together with allow_extra_args(false) makes each -r take exactly one value and
    // gathers the values of all its occurrences into the list.
    app.add_option("-r,--resource", resources,
                   "VISA resource of a supply, e.g. TCPIP::127.0.0.1::5025::SOCKET, ASRL/dev/ttyUSB0::INSTR; "
                   "repeat it for each supply")
        ->type_name("RESOURCE")
        ->take_all()
        ->allow_extra_args(false);
    app.add_option("-u,--units", units,
                   "unit addresses to poll on every supply, as 1,2,5-7, or all (default: the units found "
                   "by scanning the chain at start, on SIGHUP and after a reconnect)")
        ->type_name("LIST");
    app.add_option("-i,--interval", interval, "seconds between polls of a supply, 0.1 to 3600 (default 1)")
        ->type_name("SECONDS");
    app.add_option("-t,--timeout", timeout, "seconds a supply may take to answer one query, 0.1 to 60 (default 2)")
        ->type_name("SECONDS");
    app.add_option("-l,--listen", listen,
                   "numeric IPv4 HOST:PORT to serve the metrics on (default 127.0.0.1:9588, loopback only; another "
                   "address exposes the readings to that network)")
        ->type_name("HOST:PORT");
    const std::string version = std::string("korvatep-exporter ") + KORVATEP_EXPORTER_VERSION;
    result.outcome = service::parseServiceCommandLine(app, version, argc, argv, [&] {
        result.options.resources = resources;
        checkResources(resources);
        // Units are parsed only when --units was given. Otherwise they stay empty, and the units a
        // chain scan finds are used.
        if (app.count("--units") > 0) result.options.units = parseUnits(units);
        result.options.interval = parseSeconds("--interval", interval, 0.1, 3600.0);
        result.options.timeout = parseSeconds("--timeout", timeout, 0.1, 60.0);
        result.options.listen = checkListen(listen);
    }, result.text);
    return result;
}

}  // namespace exporter
