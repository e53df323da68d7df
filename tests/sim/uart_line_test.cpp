// A serial line's pace without a clock: when each character is through, and
// which lines reach units beyond the first over the slave link.
#include <ostream>
#include <string>
#include <vector>

#include "sim_core_fixture.h"
#include "uart_line.h"

namespace {

constexpr double baud = 1000.0;  // 10 ms a character, so the times read plainly

// A run of bytes and the time from which the line may start sending it.
struct Queued {
    std::string bytes;
    double readyAt;
};

struct PaceCase {
    const char *what;
    std::vector<Queued> queued;
    std::vector<double> throughAt;  // of every character, in order
};

// Names each parameterised case by its description in test output.
void PrintTo(const PaceCase &paceCase, std::ostream *out) { *out << paceCase.what; }

class UartLinePace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(UartLinePace, EachCharacterIsThroughOneCharacterTimeAfterItCouldStart) {
    sim::UartLine line(baud);
    for (const Queued &queued : GetParam().queued) line.queue(queued.bytes, queued.readyAt);
    std::vector<double> at;
    std::string bytes;
    // nextAt gives the time the next character finishes, and nothing once the line is empty. Just
    // before that time takeDue yields nothing; at that time it yields the character.
    while (const auto next = line.nextAt()) {
        EXPECT_FALSE(line.takeDue(*next - 1e-6)) << "a character before its time";
        const auto character = line.takeDue(*next);
        ASSERT_TRUE(character);
        at.push_back(character->at);
        bytes += character->byte;
    }
    ASSERT_EQ(at.size(), GetParam().throughAt.size());
    for (std::size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], GetParam().throughAt[i], 1e-9) << i;
    std::string sent;
    for (const Queued &queued : GetParam().queued) sent += queued.bytes;
    EXPECT_EQ(bytes, sent);
    // Every queued character has been taken by the end.
    EXPECT_EQ(line.queued(), 0u);
}

// At 10 ms a character: in the second case, "cd" is ready at 1.005 but waits for "ab" to finish at
// 1.02. In the fourth case, "b" waits behind "a", which was queued first, so it finishes at 5.02.
INSTANTIATE_TEST_SUITE_P(
    Cases, UartLinePace,
    ::testing::Values(PaceCase{"one run", {{"abc", 1.0}}, {1.01, 1.02, 1.03}},
                      PaceCase{"a run queued while the line is busy waits for it",
                               {{"ab", 1.0}, {"cd", 1.005}},
                               {1.01, 1.02, 1.03, 1.04}},
                      PaceCase{"a run ready after the line is idle starts then",
                               {{"ab", 1.0}, {"c", 2.0}},
                               {1.01, 1.02, 2.01}},
                      PaceCase{"a run ready later than the one queued after it is still first",
                               {{"a", 5.0}, {"b", 1.0}},
                               {5.01, 5.02}},
                      PaceCase{"nothing queued", {{"", 1.0}}, {}}),
    [](const auto &param) { return "case" + std::to_string(param.index); });

TEST(UartLine, TakesEverythingDueAtOnceAndKeepsTheRest) {
    sim::UartLine line(19200.0);
    // 10 / 19200 ≈ 520.8 µs per character.
    EXPECT_NEAR(line.characterSeconds(), 10.0 / 19200.0, 1e-12);
    line.queue(std::string(100, 'x'), 0.0);
    int due = 0;
    while (line.takeDue(50 * line.characterSeconds())) ++due;
    EXPECT_EQ(due, 50);
    EXPECT_EQ(line.queued(), 50u);
    line.clear();
    EXPECT_FALSE(line.nextAt());
    line.queue("y", 0.0);  // a cleared line starts afresh
    // After clear, the first character finishes one character time after 0, with no wait left over
    // from the cleared run.
    EXPECT_NEAR(*line.nextAt(), line.characterSeconds(), 1e-12);
}

class SlaveLink : public ChainTest {};

TEST_F(SlaveLink, LinesForUnitsBeyondTheFirstAreRelayed) {
    const struct {
        const char *line;
        bool relayed;
    } cases[] = {
        {"MEAS1:VOLT?", false}, {"MEAS:VOLT?", false},      {"MEAS2:VOLT?", true},
        {"*IDN1?;*IDN2?", true}, {"TRIG0:TYPE 3", true}, {"MEAS7:VOLT?", true},  // a missing unit is asked too
    };
    // Lines that name no unit or only unit 1 stay local. Any part naming unit 0, 2 or 7, even
    // after a ';', marks the line as relayed.
    for (const auto &c : cases) EXPECT_EQ(sim::executeLine(chain, c.line).beyondFirstUnit, c.relayed) << c.line;
}

TEST_F(SlaveLink, RelayHoldsTwoCharactersAtTheFirstUnitsSlaveRate) {
    // Two ten-bit characters at 19200 baud is about 1.04 ms. After the first unit's slave rate is
    // set to 9600, it is about 2.08 ms.
    EXPECT_NEAR(sim::slaveLinkRelaySeconds(chain), 20.0 / 19200.0, 1e-12);
    ask("SYST1:SLAVEBAUD 9600");
    EXPECT_NEAR(sim::slaveLinkRelaySeconds(chain), 20.0 / 9600.0, 1e-12);
    ask("SYST2:SLAVEBAUD 1200");  // the second unit's setting is not the one that relays
    EXPECT_NEAR(sim::slaveLinkRelaySeconds(chain), 20.0 / 9600.0, 1e-12);
}

}  // namespace
