/*
 * Finds which chain addresses answer an identity query and switches their outputs off, all through
 * Core::transact as one given client. findChainUnits empties the shared error queue first and
 * keeps what it held. It then probes addresses 1 to 31, reading the queue empty after every eighth
 * probe and once at the end, so that no more than eight probe entries pile up in its 16 places.
 * switchOutputsOff sends one output-off command per unit and sums up the outcome in one line.
 */
#include "vxi11_outputs_off.h"

#include <charconv>

namespace gateway {

namespace {

constexpr int firstUnit = 1;
constexpr int lastUnit = 31;
// Probes between two readings of the 16-entry error queue.
constexpr int probesPerDrain = 8;
// A queue that keeps producing entries does not hold the scan longer.
constexpr int maxErrorReads = 32;
constexpr int hardwareMissing = -241;

// Only a Done outcome yields a value, so a refused or failed transaction reads as no answer.
std::optional<std::string> ask(Core &core, ClientId client, std::string text) {
    Message message;
    message.text = std::move(text);
    message.expectsReply = isQuery(message.text);
    const Result result = core.transact(client, std::move(message));
    if (result.outcome != Outcome::Done) return std::nullopt;
    return result.reply;
}

// Parses the leading number, e.g. -241 from "-241,...". Text with no number leaves 0, which ends a
// drain like an empty queue.
int errorNumber(const std::string &entry) {
    int number = 0;
    std::from_chars(entry.data(), entry.data() + entry.size(), number);
    return number;
}

// Reads the error queue until it says "0"; the entries other than a
// missing unit's. False when the chain stopped answering.
bool drainErrors(Core &core, ClientId client, std::vector<std::string> &kept) {
    // Stops after 32 reads even when "0" never came, and still reports success. Missing-unit
    // entries are dropped because the scan itself causes them.
    for (int read = 0; read < maxErrorReads; ++read) {
        const auto entry = ask(core, client, "SYSTEM:ERROR?");
        if (!entry) return false;
        const int number = errorNumber(*entry);
        if (number == 0) return true;
        if (number != hardwareMissing) kept.push_back(*entry);
    }
    return true;
}

}  // namespace

ChainUnits findChainUnits(Core &core, ClientId client) {
    ChainUnits found;
    std::vector<std::string> scanErrors;
    if (!drainErrors(core, client, found.earlierErrors)) return found;
    for (int unit = firstUnit; unit <= lastUnit; ++unit) {
        const auto identity = ask(core, client, "*IDN" + std::to_string(unit) + "?");
        if (!identity) return found;
        if (!identity->empty()) found.units.push_back(unit);
        if ((unit - firstUnit + 1) % probesPerDrain == 0 && !drainErrors(core, client, scanErrors)) return found;
    }
    found.complete = drainErrors(core, client, scanErrors);
    return found;
}

std::string switchOutputsOff(Core &core, ClientId holder, const std::vector<int> &units) {
    std::string switched;
    std::string failed;
    for (const int unit : units) {
        // Units {1, 2, 5} with 5 failing give "outputs of units 1, 2 switched off; units 5 did not
        // take the command".
        std::string &list = ask(core, holder, "OUTPUT" + std::to_string(unit) + ":STATE 0") ? switched : failed;
        list += (list.empty() ? "" : ", ") + std::to_string(unit);
    }
    std::string line = switched.empty() ? "no output switched off" : "outputs of units " + switched + " switched off";
    if (!failed.empty()) line += "; units " + failed + " did not take the command";
    return line;
}

}  // namespace gateway
