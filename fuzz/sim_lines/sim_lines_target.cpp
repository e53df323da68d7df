// The simulator's line interpreter, from received bytes to replies.
// Oracles:
//   - the input in one piece and in random chunks gives the same replies;
//   - every reply holds exactly one terminator, at its end;
//   - the error queue never holds more than its bound;
//   - no unit leaves its rating: setpoints, protection, limits, readings
//     and stored power-on values stay within it, and every stored setting
//     passes the state file's check (the commands' rules).
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "chain.h"
#include "fuzz_check.h"
#include "session.h"
#include "state_file.h"

namespace {

// A clock that moves a millisecond each time it is read: ramps and
// protection delays run, and the same lines read it the same number of
// times however the bytes were cut.
struct SteppingClock {
    double now = 0.0;
    double operator()() { return now += 0.001; }
};

std::vector<sim::UnitRating> chainUnits() {
    std::vector<sim::UnitRating> units = sim::defaultUnits();
    units.push_back(sim::UnitRating{5, 60.0, 14.0, "SN600014", sim::defaultLoadOhms(60.0, 14.0)});
    return units;
}

struct Run {
    SteppingClock clock;
    sim::Chain chain{chainUnits(), [this] { return clock(); }};
    sim::FaultOptions faults;
    sim::Session session{chain, faults, "\n", nullptr, "fuzz"};
    std::string replies;

    void feed(std::string_view bytes) {
        for (const std::string &reply : session.receive(bytes)) {
            FUZZ_CHECK(!reply.empty() && reply.back() == '\n');
            FUZZ_CHECK(reply.find_first_of("\r\n") == reply.size() - 1);
            replies += reply;
        }
        FUZZ_CHECK(chain.errors().size() <= sim::ErrorQueue::capacity);
    }
};

bool within(double value, double high) { return value >= -1e-9 && value <= high + 1e-9; }

void checkRatings(const sim::Chain &chain) {
    for (const auto &[address, unit] : chain.units()) {
        const sim::UnitRating &rating = unit.rating();
        const sim::StoredSettings &stored = unit.stored();
        FUZZ_CHECK(within(unit.voltageSetpoint(), rating.ratedVolt));
        FUZZ_CHECK(within(unit.currentSetpoint(), rating.ratedCurr));
        FUZZ_CHECK(within(unit.ovp(), sim::highestOvp(rating)));
        FUZZ_CHECK(within(unit.measuredVolt(), rating.ratedVolt));
        FUZZ_CHECK(within(unit.measuredCurr(), rating.ratedCurr));
        FUZZ_CHECK(within(stored.softVoltLimit, rating.ratedVolt));
        FUZZ_CHECK(within(stored.softCurrLimit, rating.ratedCurr));
        FUZZ_CHECK(within(stored.powerOnVolt, rating.ratedVolt));
        FUZZ_CHECK(within(stored.powerOnCurr, rating.ratedCurr));
        FUZZ_CHECK(within(stored.powerOnOvp, sim::highestOvp(rating)));
    }
    std::ostringstream warnings;
    std::vector<sim::UnitRating> units;
    for (const auto &[address, unit] : chain.units()) units.push_back(unit.rating());
    sim::parseStoredState(sim::formatStoredState(chain), units, warnings);
    FUZZ_CHECK(warnings.str().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Run whole;
    whole.feed(input);

    Run pieces;
    std::uint32_t random = 2166136261u;  // chunk lengths from the input itself: the same every replay
    for (unsigned char c : input) random = (random ^ c) * 16777619u;
    for (std::size_t at = 0; at < input.size();) {
        random = random * 1103515245u + 12345u;
        const std::size_t length = 1 + (random >> 16) % 64;
        pieces.feed(input.substr(at, length));
        at += length;
    }
    FUZZ_CHECK(whole.replies == pieces.replies);
    FUZZ_CHECK(sim::formatStoredState(whole.chain) == sim::formatStoredState(pieces.chain));
    checkRatings(whole.chain);
    return 0;
}
