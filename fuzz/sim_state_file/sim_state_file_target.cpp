// The simulator's state-file loader, from file text to stored settings.
// Oracles:
//   - every value taken passes the rule of its command: the settings, written
//     out again, read back without a single warning;
//   - nothing is lost: every line not taken is written back verbatim, and a
//     second load of what was written keeps the same lines and settings.
#include <cstdint>
#include <sstream>
#include <string>

#include "chain.h"
#include "fuzz_check.h"
#include "state_file.h"

namespace {

std::vector<sim::UnitRating> chainUnits() {
    std::vector<sim::UnitRating> units = sim::defaultUnits();
    units.push_back(sim::UnitRating{5, 60.0, 14.0, "SN600014", sim::defaultLoadOhms(60.0, 14.0)});
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::vector<sim::UnitRating> units = chainUnits();
    std::ostringstream warnings;
    const sim::StoredState state = sim::parseStoredState(text, units, warnings);
    const sim::Chain chain(
        units, [] { return 0.0; }, "7391", state.settings);

    std::ostringstream none;
    sim::parseStoredState(sim::formatStoredState(chain), units, none);
    FUZZ_CHECK(none.str().empty());

    const std::string saved = sim::formatStoredState(chain, state.kept);
    for (const std::string *kept : {&state.kept.unplaced, &state.kept.otherUnits})
        FUZZ_CHECK(saved.find(*kept) != std::string::npos);
    for (const auto &[address, lines] : state.kept.refused) FUZZ_CHECK(saved.find(lines) != std::string::npos);

    std::ostringstream again;
    const sim::StoredState reloaded = sim::parseStoredState(saved, units, again);
    const sim::Chain rechain(
        units, [] { return 0.0; }, "7391", reloaded.settings);
    FUZZ_CHECK(sim::formatStoredState(rechain, reloaded.kept) == saved);
    return 0;
}
