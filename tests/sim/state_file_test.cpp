// What the units store across power cycles, written to and read from the
// state file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim_core_fixture.h"
#include "state_file.h"

namespace {

namespace fs = std::filesystem;

class StateFileTest : public ChainTest {
protected:
    fs::path directory;
    void SetUp() override
    {
        char pattern[] = "/tmp/korvatep-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    std::map<int, sim::StoredSettings> reread(const std::string &text, std::ostream &warnings)
    {
        return sim::parseStoredSettings(text, sim::defaultUnits(), warnings);
    }
};

TEST_F(StateFileTest, EveryStoredSettingSurvivesTheRoundTrip)
{
    ask("CAL1:INIT:VOLT 5;CURR 3;VOLT:PROT 20;:CAL1:UNL \"7391\";:CAL1:STOR;:CAL1:LOCK");
    ask("SOUR2:VOLT:LIM 7.25;:SOUR2:CURR:LIM 100");
    ask("SYST2:NET:IP 10.1.2.3;MASK 255.0.0.0;GATE 10.0.0.1;DNS 10.0.0.2;HOST rack 4 supply;DESC left;PORT 6000");
    ask("SYST2:NET:TERM 10;AUTOIP 0;DHCPMODE 2;LANLED BLINKON;:SYST2:SLAVEBAUD 57600");
    ask("CAL2:MOD:LASTCALDATE 3 4 2025;NEXTCALDATE 3 4 2026");
    ASSERT_EQ(nextError(), 0);

    std::ostringstream warnings;
    const std::string text = sim::formatStoredSettings(chain);
    sim::Chain restarted(sim::defaultUnits(), [] { return 0.0; }, "7391", reread(text, warnings));
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(sim::formatStoredSettings(restarted), text);
    EXPECT_EQ(sim::executeLine(restarted, "SOUR1:VOLT?;CURR?;VOLT:PROT?").reply, "5.000;3.000;20.000");
    EXPECT_EQ(sim::executeLine(restarted, "SYST2:NET:HOST?").reply, "rack 4 supply");
}

TEST_F(StateFileTest, SettingsOfAnotherModelAreNotUsed)
{
    ask("SOUR1:VOLT:LIM 30");
    const std::string text = sim::formatStoredSettings(chain);
    std::ostringstream warnings;
    const sim::UnitRating other{1, 8.0, 125.0, "SN1", 0.1};
    const auto settings = sim::parseStoredSettings(text, {other}, warnings);
    EXPECT_EQ(settings.at(1).softVoltLimit, 8.0);
    EXPECT_NE(warnings.str().find("holds a VQX33-33 at address 1, not a VQX8-125"), std::string::npos);
}

TEST_F(StateFileTest, SettingsOfUnitsNotInTheChainAreKept)
{
    ask("SYST2:NET:IP 10.2.2.2;:SOUR1:VOLT:LIM 30");
    const std::string path = (directory / "state").string();
    std::ostringstream warnings;
    sim::StateFile(path).save(chain, warnings);

    // A run with only an 8 V unit at address 1: unit 2 absent, unit 1 another model.
    const std::vector<sim::UnitRating> otherUnits{{1, 8.0, 125.0, "SN1", 0.1}};
    sim::StateFile otherRun(path);
    sim::Chain otherChain(otherUnits, [] { return 0.0; }, "7391", otherRun.load(otherUnits, warnings));
    sim::executeLine(otherChain, "SOUR1:VOLT:LIM 7");
    otherRun.save(otherChain, warnings);

    const auto settings = sim::StateFile(path).load(sim::defaultUnits(), warnings);
    EXPECT_EQ(settings.at(2).ip, "10.2.2.2");
    EXPECT_EQ(settings.at(1).softVoltLimit, 30.0);
    EXPECT_EQ(sim::StateFile(path).load(otherUnits, warnings).at(1).softVoltLimit, 7.0);
}

TEST_F(StateFileTest, UnreadableLinesAreSkippedWithAWarning)
{
    std::ostringstream warnings;
    const auto settings = reread("unit.1.model=VQX33-33\nunit.1.powerOnVolt=abc\ngarbage\nunit.1.softVoltLimit=12\n",
                                 warnings);
    EXPECT_EQ(settings.at(1).powerOnVolt, 0.0);
    EXPECT_EQ(settings.at(1).softVoltLimit, 12.0);
    EXPECT_NE(warnings.str().find("line 2 does not read"), std::string::npos);
    EXPECT_NE(warnings.str().find("line 3 does not read"), std::string::npos);
}

TEST_F(StateFileTest, WritesAtomicallyAndOnlyWhenChanged)
{
    const fs::path path = directory / "state";
    std::ofstream(path) << "old\n";
    sim::StateFile file(path.string());
    std::ostringstream warnings;
    file.save(chain, warnings);
    const auto firstWrite = fs::last_write_time(path);
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), sim::formatStoredSettings(chain));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);  // no temporary left

    fs::last_write_time(path, firstWrite - std::chrono::hours(1));
    file.save(chain, warnings);
    EXPECT_EQ(fs::last_write_time(path), firstWrite - std::chrono::hours(1));
    EXPECT_EQ(warnings.str(), "");
}

TEST_F(StateFileTest, UnwritablePlaceIsReportedNotFatal)
{
    sim::StateFile file((directory / "missing" / "state").string());
    std::ostringstream warnings;
    file.save(chain, warnings);
    EXPECT_NE(warnings.str().find("cannot create"), std::string::npos);
}

}  // namespace
