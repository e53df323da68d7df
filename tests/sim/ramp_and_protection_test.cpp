// Behaviour that unfolds over time (ramps, protection delays) on a clock the
// test moves, and the error queue's bound.
#include "sim_core_fixture.h"

namespace {

TEST_F(ChainTest, VoltageRampRunsOverItsTime) {
    ask("SOURCE1:VOLTAGE 2");
    ask("SOURCE1:VOLTAGE:RAMP 10.000000 2.000000");
    at(1.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?"), "6.000");
    at(2.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?"), "10.000");
    at(5.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?"), "10.000");
    EXPECT_EQ(nextError(), 0);
}

// Triggered ramps hold the present values (0 V and 33 A here) until TRIGGER1:RAMP, which is sent
// at 1.0 s. At 2.0 s the voltage is 1 s into its 2 s ramp, 0 + 10 × 0.5 = 5, and the current is 1
// s into its 4 s ramp, 33 − 20 × 0.25 = 28. By 5.0 s both ramps have ended.
TEST_F(ChainTest, TriggeredRampsWaitForTheRampTrigger) {
    ask("SOURCE1:VOLTAGE:RAMP:TRIGGERED 10.000000 2.000000");
    ask("SOURCE1:CURRENT:RAMP:TRIGGERED 13.000000 4.000000");
    at(1.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?;CURRENT?"), "0.000;33.000");
    ask("TRIGGER1:RAMP");
    at(2.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?;CURRENT?"), "5.000;28.000");
    at(5.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?;CURRENT?"), "10.000;13.000");
}

TEST_F(ChainTest, RampTriggerForAllUnits) {
    ask("SOURCE1:VOLTAGE:RAMP:TRIGGERED 10 1");
    ask("SOURCE2:VOLTAGE:RAMP:TRIGGERED 8 1");
    // Unit number 0 addresses every unit, so both ramps start at once.
    ask("TRIGGER0:RAMP");
    at(1.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?"), "10.000");
    EXPECT_EQ(ask("SOURCE2:VOLTAGE?"), "8.000");
}

// At 0.5 s the ramp from 0 to 10 V over 2 s stands at 2.5 V; after the abort it stays there.
TEST_F(ChainTest, AbortStopsARunningRampWhereItStands) {
    ask("SOURCE1:VOLTAGE:RAMP 10 2");
    at(0.5);
    ask("TRIGGER1:ABORT");
    at(2.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?"), "2.500");
}

TEST_F(ChainTest, NewSetpointEndsARamp) {
    ask("SOURCE1:VOLTAGE:RAMP 10 2");
    at(0.5);
    // The new setpoint takes over at once, and the ramp does not resume later.
    ask("SOURCE1:VOLTAGE 1");
    at(2.0);
    EXPECT_EQ(ask("SOURCE1:VOLTAGE?"), "1.000");
}

// With protection at 6 V, the ramp from 0 to 10 V over 2 s is at 5 V at 1.0 s, so the output is
// still on. At 1.3 s it is at 6.5 V, past the limit, so the output is off and the protection
// condition is set.
TEST_F(ChainTest, RampIntoOvpTrips) {
    ask("SOURCE1:VOLTAGE:PROTECTION 6;:SOURCE1:CURRENT 33;:OUTPUT1:STATE 1");
    ask("SOURCE1:VOLTAGE:RAMP 10 2");
    at(1.0);
    EXPECT_EQ(ask("OUTPUT1:STATE?"), "1");
    at(1.3);
    EXPECT_EQ(ask("OUTPUT1:STATE?;:STATUS1:PROTECTION:CONDITION?"), "0;8");
}

// Voltage mode: foldback 2 keeps the unit in constant voltage.
class Foldback : public ChainTest {
protected:
    void SetUp() override {
        ask("OUTPUT1:PROTECTION:FOLD 2");
        ask("OUTPUT1:PROTECTION:DELAY 0.500000");
        ask("SOURCE1:VOLTAGE 10;CURRENT 10");
        ask("OUTPUT1:STATE 1");
        // Reading the event register clears it, so each test sees only the events that follow
        // set-up.
        ask("STATUS1:PROTECTION:EVENT?");  // the switch-on into constant voltage
    }
};

// The protection delay is 0.5 s. At 0.4 s the unit is still on in constant current; at 0.5 s the
// delay has run out and the output trips. The event register holds 66, the sum of the 2 and the 64
// seen in the condition register.
TEST_F(Foldback, TripsAfterTheDelayOutsideTheProtectedMode) {
    ask("SOURCE1:CURRENT 1");  // constant current from now
    at(0.4);
    EXPECT_EQ(ask("OUTPUT1:STATE?;:STATUS1:PROTECTION:CONDITION?"), "1;2");
    at(0.5);
    EXPECT_EQ(ask("OUTPUT1:STATE?;:STATUS1:PROTECTION:CONDITION?"), "0;64");
    EXPECT_EQ(ask("STATUS1:PROTECTION:EVENT?"), "66");
}

// Each return to constant voltage restarts the delay. The unit is in constant current from 0 to
// 0.4 s and from 0.8 to 1.2 s, never for the full 0.5 s at a stretch, although the two spans add
// up to 0.8 s.
TEST_F(Foldback, ReturningInTimeDoesNotTrip) {
    ask("SOURCE1:CURRENT 1");
    at(0.4);
    ask("SOURCE1:CURRENT 10");
    at(0.8);
    ask("SOURCE1:CURRENT 1");
    at(1.2);
    EXPECT_EQ(ask("OUTPUT1:STATE?"), "1");
}

TEST_F(Foldback, CurrentModeTripsOnConstantVoltage) {
    // Fold 1 trips on the constant voltage left by set-up once the 0.5 s delay has passed.
    ask("OUTPUT1:PROTECTION:FOLD 1");
    at(0.5);
    EXPECT_EQ(ask("OUTPUT1:STATE?"), "0");
}

TEST_F(Foldback, OffNeverTrips) {
    // Fold 0 never trips, even after 10 s in constant current.
    ask("OUTPUT1:PROTECTION:FOLD 0;:SOURCE1:CURRENT 1");
    at(10.0);
    EXPECT_EQ(ask("OUTPUT1:STATE?"), "1");
}

TEST_F(ChainTest, ErrorQueueIsBoundedAndEndsInOverflow) {
    for (int i = 0; i < 40; ++i) ask("FOO");
    // Forty errors are more than the queue holds. It gives back capacity − 1 of them, then the
    // overflow entry in the last place, then no error.
    for (std::size_t i = 1; i < sim::ErrorQueue::capacity; ++i) EXPECT_EQ(nextError(), -113);
    EXPECT_EQ(ask("SYSTEM:ERROR?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(ask("SYSTEM:ERROR?"), "0,\"No error\"");
}

TEST_F(ChainTest, ErrorQueueKeepsOrder) {
    // The three errors from one line come out in the order of the line's commands, followed by 0
    // once the queue is empty.
    ask("FOO;SOUR1:VOLT 99;*IDN7?");
    EXPECT_EQ(nextError(), -113);
    EXPECT_EQ(nextError(), -222);
    EXPECT_EQ(nextError(), -241);
    EXPECT_EQ(nextError(), 0);
}

TEST_F(ChainTest, ErrorsOfAnotherUnitSetItsOwnEventRegister) {
    // Both event registers are read first to clear them. The error from 9 V on unit 2, an 8 V
    // model, then sets only unit 2's register.
    ask("*ESR1?;*ESR2?");
    ask("SOURCE2:VOLTAGE 9");
    EXPECT_EQ(ask("*ESR1?"), "0");
    EXPECT_EQ(ask("*ESR2?"), "16");
}

TEST(ChainUnits, OnlyTheGivenUnitsArePresent) {
    // The chain holds only unit 7. The model in its identity reply is built from the 60 V and 14 A
    // rating; a query to the absent unit 1 gets an empty reply and a HardwareMissing error.
    sim::UnitRating rating{7, 60.0, 14.0, "SN700007", 5.0};
    sim::Chain chain({rating}, [] { return 0.0; });
    EXPECT_EQ(sim::executeLine(chain, "*IDN7?").reply, "Balmique, VQX60-14, SN700007, 2.50, 1.2");
    EXPECT_EQ(sim::executeLine(chain, "*IDN1?").reply, "");
    EXPECT_EQ(chain.errors().pop(), sim::ScpiError::HardwareMissing);
    // The shared error queue stays reachable without unit 1.
    sim::executeLine(chain, "FOO");
    EXPECT_EQ(sim::executeLine(chain, "SYSTEM:ERROR?").reply, "-113,\"Undefined header\"");
}

TEST(ChainUnits, CalibrationCodeIsTheChainsOwn) {
    sim::Chain chain(
        sim::defaultUnits(), [] { return 0.0; }, "1234");
    // The chain's code is 1234, so unlocking with 7391 is refused and the store that follows is
    // protected.
    sim::executeLine(chain, "CAL1:INIT:VOLT 3;:CAL1:UNLOCK \"7391\";:CAL1:STORE");
    EXPECT_EQ(chain.errors().pop(), sim::ScpiError::IllegalParameterValue);
    EXPECT_EQ(chain.errors().pop(), sim::ScpiError::CommandProtected);
    sim::executeLine(chain, "CAL1:UNLOCK \"1234\";:CAL1:STORE;:CAL1:LOCK");
    // The initial voltage reads back 3 once the store runs after unlocking with the chain's own
    // code.
    EXPECT_EQ(sim::executeLine(chain, "CAL1:INIT:VOLT?").reply, "3.000");
    EXPECT_EQ(chain.errors().pop(), sim::ScpiError::None);
}

}  // namespace
