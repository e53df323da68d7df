// Scanning chains of 3 and 31 simulated units over TCP and a pseudo-terminal:
// every unit found with its model and serial, the queue read before the scan
// reported, and the queue left empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chain_scan.h"
#include "sim_process.h"

namespace {

using namespace korvatep::units;

// Which of the simulator's two connections the session opens.
enum class Link { Tcp, Pty };

// name becomes part of each test's name; addresses lists the units the simulator starts with, in
// the order the scan is expected to report them.
struct Chain {
    const char *name;
    std::vector<int> addresses;
};

// ADDRESS:33-33:SNnnnnnn for each address.
std::string unitsOption(const std::vector<int> &addresses) {
    // Entries are separated by commas, and the serial is SN7000 followed by the address in two
    // digits: address 5 gives 5:33-33:SN700005 and address 12 gives 12:33-33:SN700012.
    std::string option;
    for (int address : addresses) {
        if (!option.empty()) option += ',';
        option += std::to_string(address) + ":33-33:SN7000" + (address < 10 ? "0" : "") + std::to_string(address);
    }
    return option;
}

std::vector<int> allAddresses() {
    std::vector<int> addresses;
    // Every address from firstAddress to lastAddress inclusive; the probe test takes 31 entries to
    // mean that no address is free.
    for (int address = firstAddress; address <= lastAddress; ++address) addresses.push_back(address);
    return addresses;
}

// Runs each chain over each link, four cases in all.
class ChainScan : public ::testing::TestWithParam<std::tuple<Chain, Link>> {
protected:
    void SetUp() override {
        const auto &[chain, link] = GetParam();
        // The second argument is true only for the pseudo-terminal link.
        simulator = std::make_unique<SimProcess>(std::vector<std::string>{"--units", unitsOption(chain.addresses)},
                                                 link == Link::Pty);
        ASSERT_TRUE(simulator->started());
        const std::string resource = link == Link::Tcp ? simulator->tcpResource() : simulator->ptyResource();
        // A failed init ends SetUp with session still VI_NULL, which TearDown checks before
        // closing.
        ASSERT_GE(KORVATEP_init(resource.c_str(), VI_TRUE, VI_FALSE, &session), 0);
    }
    void TearDown() override {
        if (session != VI_NULL) KORVATEP_close(session);
    }

    std::unique_ptr<SimProcess> simulator;
    ViSession session = VI_NULL;
};

TEST_P(ChainScan, FindsEveryUnitReportsEarlierErrorsAndLeavesTheQueueEmpty) {
    const std::vector<int> &addresses = std::get<0>(GetParam()).addresses;
    // Addressing unit 32 queues a -114 error before the scan, and scanChain must hand it back in
    // earlierErrors.
    simulator->command("SOURCE32:VOLTAGE 1");  // an entry left by earlier work

    const ScanResult scan = scanChain(session);

    EXPECT_EQ(scan.status, VI_SUCCESS);
    ASSERT_EQ(scan.units.size(), addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const UnitIdentity &unit = scan.units[i];
        // Zero-padded the same way unitsOption builds serials.
        const std::string number = (addresses[i] < 10 ? "0" : "") + std::to_string(addresses[i]);
        EXPECT_EQ(unit.unit, addresses[i]);
        EXPECT_EQ(unit.model, "VQX33-33");
        EXPECT_EQ(unit.serial, "SN7000" + number);
        EXPECT_TRUE(unit.identity.starts_with("Balmique, VQX33-33, SN7000" + number)) << unit.identity;
    }
    EXPECT_EQ(scan.earlierErrors, std::vector<std::string>{"-114 Header suffix out of range"});
    EXPECT_TRUE(scan.otherErrors.empty());
    // A final error query that answers no error shows the scan read the queue to its end.
    EXPECT_EQ(simulator->command("SYSTEM:ERROR?"), "0,\"No error\"");
}

TEST_P(ChainScan, ProbeTellsAnAbsentUnitAndItsEntryIsDrainedWithoutQuotes) {
    const std::vector<int> &addresses = std::get<0>(GetParam()).addresses;
    const ProbeResult present = probeUnit(session, addresses.back());
    EXPECT_GE(present.status, 0);
    ASSERT_TRUE(present.unit.has_value());
    EXPECT_EQ(present.unit->unit, addresses.back());
    if (addresses.size() == 31) return;  // no address is free

    // Address 4 is not among 1, 2 and 5, so its probe is answered but finds no unit and leaves
    // -241 queued; one drain returns that entry and a second finds nothing.
    const ProbeResult absent = probeUnit(session, 4);
    EXPECT_GE(absent.status, 0);
    EXPECT_FALSE(absent.unit.has_value());
    EXPECT_EQ(drainErrorQueue(session), std::vector<std::string>{"-241 Hardware missing"});
    EXPECT_TRUE(drainErrorQueue(session).empty());
}

const Chain threeUnits{"three_units", {1, 2, 5}};
const Chain fullChain{"thirty_one_units", allAddresses()};

INSTANTIATE_TEST_SUITE_P(Chains, ChainScan,
                         ::testing::Combine(::testing::Values(threeUnits, fullChain),
                                            ::testing::Values(Link::Tcp, Link::Pty)),
                         [](const auto &param) {
                             // Gives names such as three_units_tcp or thirty_one_units_pty.
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == Link::Tcp ? "_tcp" : "_pty");
                         });

}  // namespace
