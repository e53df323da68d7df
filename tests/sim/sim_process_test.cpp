// The simulator as a separate process: started, queried and stopped by the
// test support every component's tests use.
#include <gtest/gtest.h>

#include "sim_process.h"

// Starts the simulator with default arguments; the TCP resource string carries the port the
// process listens on. After stop, started() is false.
TEST(SimProcess, StartsAnswersAndStops) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.command("*IDN1?"), "Balmique, VQX33-33, SN123456, 2.50, 1.2");
    sim.command("SOURCE1:VOLTAGE 12.5");
    EXPECT_EQ(sim.command("SOURCE1:VOLTAGE?"), "12.500");
    EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "0,\"No error\"");
    EXPECT_EQ(sim.tcpResource(), "TCPIP::127.0.0.1::" + std::to_string(sim.port()) + "::SOCKET");
    sim.stop();
    EXPECT_FALSE(sim.started());
}

TEST(SimProcess, AnnouncesItsPseudoTerminal) {
    // The second argument asks for a pseudo-terminal, whose path lies under /dev/pts/.
    SimProcess sim({}, true);
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.ptyPath().rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(sim.ptyResource(), "ASRL" + sim.ptyPath() + "::INSTR");
}

TEST(SimProcess, ReportsABadStart) {
    // An unreadable --units value keeps the process from starting, and started() reports it.
    SimProcess sim({"--units", "nonsense"});
    EXPECT_FALSE(sim.started());
}

TEST(SimProcess, AUnitRefusesTheSettingItIsToldTo) {
    // Refusing OUTP:STAT on unit 2 rejects every OUTP:STAT sent to it, alone or through unit 0,
    // with one -221 each time. Unit 1 still switches.
    SimProcess sim({"--units", "1:33-33,2:8-125", "--refuse", "2:OUTP:STAT"});
    ASSERT_TRUE(sim.started());
    sim.command("OUTPUT2:STATE 1");
    EXPECT_EQ(sim.command("OUTPUT2:STATE?"), "0") << "unit 2 keeps its state";
    EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "-221,\"Settings conflict\"");
    sim.command("OUTPUT1:STATE 1");
    EXPECT_EQ(sim.command("OUTPUT1:STATE?"), "1") << "the other units act";
    sim.command("OUTPUT0:STATE 1");
    EXPECT_EQ(sim.command("OUTPUT2:STATE?"), "0") << "also when all units are addressed";
    EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "-221,\"Settings conflict\"");
    EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "0,\"No error\"");
}

TEST(SimProcess, AUnitRefusesASettingOnlyWithTheParametersGiven) {
    // With a parameter in the refusal, only OUTP:STAT 0 is refused, while OUTP:STAT 1 goes
    // through.
    SimProcess sim({"--refuse", "2:OUTP:STAT 0"});
    ASSERT_TRUE(sim.started());
    sim.command("OUTPUT2:STATE 1");
    sim.command("OUTPUT2:STATE 0");
    EXPECT_EQ(sim.command("OUTPUT2:STATE?"), "1") << "switched on, never off";
    EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "-221,\"Settings conflict\"");
    EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "0,\"No error\"");
}

TEST(SimProcess, RefusesABadRefusal) {
    // Each malformed refusal keeps the process from starting: no header, unit 0, a query, an
    // unknown header, an empty header.
    for (const char *refusal : {"2", "0:OUTP:STAT", "2:MEAS:VOLT?", "2:NOPE", "2: 0"}) {
        SimProcess sim({"--refuse", refusal});
        EXPECT_FALSE(sim.started()) << refusal;
    }
}
