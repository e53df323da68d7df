/*
 * Turns command-line arguments into Options. Each name is matched in turn, value-taking options
 * consume the following argument, and small parsers check the unit list, the loads and the listen
 * address. The first mistake stops parsing and leaves a message in error. The default unit list is
 * put in place first, and --units replaces it whole. Loads are collected in a map and applied only
 * after every argument is read, so --load may come before --units and is checked against the final
 * list.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "chain.h"
#include "interpreter.h"
#include "number_format.h"

namespace sim {

namespace {

// Accepts a base-10 long that fills the whole text and lies in [low, high]. errno is cleared first
// so that only this call's ERANGE counts. strtol skips leading blanks, so " 5" passes while "5 "
// and "" do not.
bool readLong(const std::string &text, long low, long high, long &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Must be SCPI decimal text strictly between 0 and 1e9, so "0" and "-1" fail.
bool readPositive(const std::string &text, double &value) {
    return readDecimal(text, value) && value > 0.0 && value < 1e9;
}

// getline yields no empty part after a final separator, so "1:2.0," gives one entry and "" gives
// none. "a,,b" gives an empty middle entry, which the callers reject.
std::vector<std::string> splitList(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// "1:33-33,2:8-125:SN987654"
bool parseUnits(const std::string &text, std::vector<UnitRating> &units, std::string &error) {
    units.clear();
    for (const std::string &entry : splitList(text, ',')) {
        const std::vector<std::string> fields = splitList(entry, ':');
        long address = 0;
        UnitRating rating;
        const std::size_t dash = fields.size() >= 2 ? fields[1].find('-') : std::string::npos;
        if (fields.size() < 2 || fields.size() > 3 || !readLong(fields[0], 1, 31, address) ||
            dash == std::string::npos || !readPositive(fields[1].substr(0, dash), rating.ratedVolt) ||
            !readPositive(fields[1].substr(dash + 1), rating.ratedCurr)) {
            error = "--units: \"" + entry + "\" is not <address 1-31>:<volts>-<amps>[:<serial>]";
            return false;
        }
        for (const UnitRating &other : units) {
            if (other.address == address) {
                error = "--units: address " + std::to_string(address) + " given twice";
                return false;
            }
        }
        rating.address = static_cast<int>(address);
        rating.serial = fields.size() == 3 ? fields[2] : defaultSerial(rating.address);
        // The load from the ratings stands unless a --load entry for this address replaces it
        // later.
        rating.loadOhms = defaultLoadOhms(rating.ratedVolt, rating.ratedCurr);
        units.push_back(rating);
    }
    if (units.empty()) error = "--units: no unit given";
    return !units.empty();
}

// "1:2.0,2:0.05"
bool parseLoads(const std::string &text, std::map<int, double> &loads, std::string &error) {
    for (const std::string &entry : splitList(text, ',')) {
        const std::vector<std::string> fields = splitList(entry, ':');
        long address = 0;
        double ohms = 0.0;
        if (fields.size() != 2 || !readLong(fields[0], 1, 31, address) || !readPositive(fields[1], ohms)) {
            error = "--load: \"" + entry + "\" is not <address>:<ohms>";
            return false;
        }
        // A later entry for the same address overwrites an earlier one, across several --load
        // options too, since the map belongs to parseOptions.
        loads[static_cast<int>(address)] = ohms;
    }
    return true;
}

bool parseListen(const std::string &text, Options &options, std::string &error) {
    // The last ':' splits off the port, so "[::1]:5025" gives host "[::1]", whose brackets are
    // then stripped to "::1". An empty host is refused, and port 0 is accepted.
    const std::size_t colon = text.rfind(':');
    long port = 0;
    if (colon == std::string::npos || colon == 0 || !readLong(text.substr(colon + 1), 0, 65535, port)) {
        error = "--listen: \"" + text + "\" is not <host>:<port>";
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    options.host = host;
    options.port = static_cast<int>(port);
    return true;
}

}  // namespace

bool parseOptions(const std::vector<std::string> &arguments, Options &options, std::string &error) {
    options = Options{};
    options.units = defaultUnits();
    std::map<int, double> loads;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        // Takes the next argument and moves i past it, failing when the option is the last
        // argument.
        const auto value = [&](std::string &text) {
            if (i + 1 >= arguments.size()) {
                error = name + " needs a value";
                return false;
            }
            text = arguments[++i];
            return true;
        };
        // Reads that next argument as a long within [low, high].
        const auto count = [&](long &number, long low, long high) {
            std::string text;
            if (!value(text)) return false;
            if (!readLong(text, low, high, number)) {
                error = name + ": \"" + text + "\" is not a number from " + std::to_string(low) + " to " +
                        std::to_string(high);
                return false;
            }
            return true;
        };
        std::string text;
        long number = 0;
        // --help and --version only set flags, and the arguments after them are still checked.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--listen") {
            if (!value(text) || !parseListen(text, options, error)) return false;
        } else if (name == "--pty") {
            options.pty = true;
        } else if (name == "--units") {
            if (!value(text) || !parseUnits(text, options.units, error)) return false;
        } else if (name == "--load") {
            if (!value(text) || !parseLoads(text, loads, error)) return false;
        } else if (name == "--cal-code") {
            if (!value(options.calibrationCode)) return false;
        } else if (name == "--state-file") {
            if (!value(text)) return false;
            options.stateFile = text;
        } else if (name == "--trace") {
            options.trace = true;
        } else if (name == "--idle-timeout") {
            if (!value(text)) return false;
            // readPositive refuses zero, so the exact text "0" is let through separately and means
            // never. "0.0" is refused.
            if (!readPositive(text, options.idleTimeoutSeconds) && text != "0") {
                error = "--idle-timeout: \"" + text + "\" is not a number of seconds";
                return false;
            }
            if (text == "0") options.idleTimeoutSeconds = 0.0;
        } else if (name == "--baud") {
            if (!count(number, 50, 4000000)) return false;
            options.baud = static_cast<double>(number);
        } else if (name == "--exit-on-stdin-eof") {
            options.exitOnStdinEof = true;
        } else if (name == "--delay-ms") {
            if (!count(options.faults.delayMs, 0, 600000)) return false;
        } else if (name == "--never-answer") {
            if (!value(text)) return false;
            // The query is checked against the command table but stored as the text given.
            if (!findQuery(text)) {
                error = "--never-answer: \"" + text + "\" is not a query of the supply";
                return false;
            }
            options.faults.neverAnswer.push_back(text);
        } else if (name == "--refuse") {
            if (!value(text)) return false;
            const std::size_t colon = text.find(':');
            const std::size_t blank = text.find(' ');
            // For "2:OUTP:STAT 0" the colon is at 1 and the blank at 11, so the header is the nine
            // characters "OUTP:STAT". Without a blank the header runs to the end of the text.
            const std::string header =
                colon == std::string::npos
                    ? ""
                    : text.substr(colon + 1, blank == std::string::npos ? blank : blank - colon - 1);
            long address = 0;
            if (colon == std::string::npos || !readLong(text.substr(0, colon), 1, 31, address) ||
                !findSetting(header)) {
                error =
                    "--refuse: \"" + text +
                    "\" is not <address 1-31>:<setting command>[ <parameters>] (e.g. 2:OUTP:STAT, \"2:OUTP:STAT 0\")";
                return false;
            }
            // Blanks with nothing after them leave parameters empty, meaning the setting is
            // refused with any parameters.
            std::optional<std::string> parameters;
            if (blank != std::string::npos) {
                const std::size_t start = text.find_first_not_of(' ', blank);
                if (start != std::string::npos) parameters = text.substr(start);
            }
            // The address is checked only for its range, not against the units present.
            options.refusedSettings.push_back({static_cast<int>(address), header, parameters});
        } else if (name == "--close-after") {
            if (!count(options.faults.closeAfter, 1, 1000000000)) return false;
        } else if (name == "--garbage") {
            if (!count(options.faults.garbageEvery, 1, 1000000000)) return false;
        } else if (name == "--overlong-reply") {
            if (!count(number, 1, 1 << 20)) return false;
            options.faults.overlongReply = static_cast<std::size_t>(number);
        } else {
            error = "unknown option \"" + name + "\" (see --help)";
            return false;
        }
    }
    // A load whose address matches no unit is an error, and it stops parsing.
    for (const auto &[address, ohms] : loads) {
        bool found = false;
        for (UnitRating &rating : options.units) {
            if (rating.address == address) {
                rating.loadOhms = ohms;
                found = true;
            }
        }
        if (!found) {
            error = "--load: there is no unit " + std::to_string(address);
            return false;
        }
    }
    return true;
}

// The listen, cal-code and idle-timeout defaults it names repeat Options' initializers, so
// changing one means changing the other.
const char *usageText() {
    return R"(Usage: korvatep-sim [options]
Simulates a chain of Balmique VQX supply units speaking SCPI over a TCP raw
socket and, with --pty, a pseudo-terminal. On start it prints, one per line:
"tcp <host> <port>", "pty <path>" (with --pty), then "ready".

  --listen HOST:PORT     TCP address to listen on (default 127.0.0.1:5025);
                         port 0 picks a free port
  --pty                  also serve a pseudo-terminal (serial framing: commands
                         and replies end with CR)
  --baud N               the pseudo-terminal takes and gives each character at
                         the time a serial line at N baud would (10 bits a
                         character), the slave link delaying units beyond the
                         first (default: at once)
  --units LIST           units present, ADDRESS:VOLTS-AMPS[:SERIAL] separated
                         by ',' (default 1:33-33,2:8-125)
  --load LIST            resistive load per unit, ADDRESS:OHMS separated by ','
                         (default twice rated volts per rated amp)
  --cal-code CODE        calibration code for CALIBRATE:UNLOCK (default 7391)
  --state-file PATH      keep stored settings (power-on values, soft limits,
                         LAN settings, calibration dates) in PATH
  --trace                print every command and reply, time-stamped, to stderr
                         (lines are dropped, and counted, while nobody reads it)
  --idle-timeout SECONDS disconnect a TCP client that sends nothing for this
                         long (default 0: never)
  --exit-on-stdin-eof    end when standard input reaches its end, so a program
                         that started the simulator through a pipe takes it
                         down when it ends
Faults, for testing clients:
  --delay-ms N           delay every reply by N milliseconds
  --never-answer QUERY   never answer this query (e.g. MEAS:VOLT?); repeatable
  --refuse "ADDR:COMMAND [PARAMETERS]"
                         unit ADDR refuses this setting command (e.g.
                         2:OUTP:STAT), or only with these parameters ("2:OUTP:STAT
                         0"), with -221 and keeps its state; repeatable
  --close-after N        close a TCP connection after its N-th line
  --garbage N            replace every N-th reply with garbage bytes
  --overlong-reply BYTES pad every reply to BYTES bytes
  --help                 show this text
  --version              show the version
At most 64 TCP clients are connected at once; when one more connects, the
client that has been silent longest is disconnected to make room.
The simulator ends on SIGTERM, SIGINT or SIGHUP, and with --exit-on-stdin-eof
when its standard input ends.
)";
}

}  // namespace sim
