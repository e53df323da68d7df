// The simulator as a separate process: started, queried and stopped by the
// test support every component's tests use.
#include <gtest/gtest.h>

#include "sim_process.h"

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
    SimProcess sim({}, true);
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.ptyPath().rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(sim.ptyResource(), "ASRL" + sim.ptyPath() + "::INSTR");
}

TEST(SimProcess, ReportsABadStart) {
    SimProcess sim({"--units", "nonsense"});
    EXPECT_FALSE(sim.started());
}
