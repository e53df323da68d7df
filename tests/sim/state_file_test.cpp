// What the units store across power cycles: the state file's text (every
// value checked by the rules of its command, nothing the file held lost)
// and the file on disk (lock, mode, atomic replacement, stale temporaries).
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "sim_core_fixture.h"
#include "state_file.h"
#include "state_store.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file into one string.
std::string contentOf(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class StateFileTest : public ChainTest {
protected:
    fs::path directory;
    void SetUp() override {
        // mkdtemp fills in the X characters in place, so the pattern must be a writable array. A
        // failure ends set-up before the directory is used.
        char pattern[] = "/tmp/korvatep-sim-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    // Removes the directory and every file the test left in it.
    void TearDown() override { fs::remove_all(directory); }

    static sim::StoredState reread(const std::string &text, std::ostream &warnings) {
        // Parses the stored text against the default units and writes any warnings to the given
        // stream.
        return sim::parseStoredState(text, sim::defaultUnits(), warnings);
    }
};

TEST_F(StateFileTest, EveryStoredSettingSurvivesTheRoundTrip) {
    // Sets stored values through the commands that store them, on both units. The unlock uses the
    // code that the fixture's chain, built without a code, accepts.
    ask("CAL1:INIT:VOLT 5;CURR 3;VOLT:PROT 20;:CAL1:UNL \"7391\";:CAL1:STOR;:CAL1:LOCK");
    ask("SOUR2:VOLT:LIM 7.25;:SOUR2:CURR:LIM 100");
    ask("SYST2:NET:IP 10.1.2.3;MASK 255.0.0.0;GATE 10.0.0.1;DNS 10.0.0.2;HOST rack 4 supply;DESC left;PORT 6000");
    ask("SYST2:NET:TERM 10;AUTOIP 0;DHCPMODE 2;LANLED BLINKON;:SYST2:SLAVEBAUD 57600");
    ask("CAL2:MOD:LASTCALDATE 3 4 2025;NEXTCALDATE 3 4 2026");
    ASSERT_EQ(nextError(), 0);

    std::ostringstream warnings;
    const std::string text = sim::formatStoredState(chain);
    // A new chain built from the parsed settings must format to the same text. It must take the
    // calibrated power-on values (5 V, 3 A, 20 V protection) as its setpoints and keep the host
    // name with its spaces.
    sim::Chain restarted(
        sim::defaultUnits(), [] { return 0.0; }, "7391", reread(text, warnings).settings);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(sim::formatStoredState(restarted), text);
    EXPECT_EQ(sim::executeLine(restarted, "SOUR1:VOLT?;CURR?;VOLT:PROT?").reply, "5.000;3.000;20.000");
    EXPECT_EQ(sim::executeLine(restarted, "SYST2:NET:HOST?").reply, "rack 4 supply");
}

TEST_F(StateFileTest, SettingsOfAnotherModelAreNotUsed) {
    ask("SOUR1:VOLT:LIM 30");
    const std::string text = sim::formatStoredState(chain);
    std::ostringstream warnings;
    // Unit 1 is now an 8 V, 125 A model, so the 30 V limit stored for the 33 V model is not used
    // and the limit stays at its rating, 8.
    const sim::UnitRating other{1, 8.0, 125.0, "SN1", 0.1};
    const auto state = sim::parseStoredState(text, {other}, warnings);
    EXPECT_EQ(state.settings.at(1).softVoltLimit, 8.0);
    EXPECT_NE(warnings.str().find("holds a VQX33-33 at address 1, not a VQX8-125"), std::string::npos);
}

// Each line is refused by the rule the command that sets the value applies
// (or does not read at all): reported with its line number, not used, and
// written back on the next save.
TEST_F(StateFileTest, RefusedLinesAreReportedKeptAndNotUsed) {
    const std::string model = "unit.1.model=VQX33-33\n";
    const std::string refusedLines[] = {
        "unit.1.powerOnVolt=abc",
        "unit.1.powerOnVolt=1000",  // a 33 V unit
        "unit.1.powerOnOvp=37",
        "unit.1.softCurrLimit=nan",
        "unit.1.softCurrLimit=0x10",  // SCPI numbers are decimal
        "unit.1.powerOnVolt=0x1p2",
        "unit.1.powerOnVolt= 5",
        "unit.1.softVoltLimit=-1",
        "unit.1.port=50259999599999991025",
        "unit.1.port=5025.5",
        "unit.1.port=0",
        "unit.1.term=256",
        "unit.1.dhcpMode=3",
        "unit.1.autoIp=2",
        "unit.1.slaveBaud=12345",
        "unit.1.ip=1.2.3.4 ",
        "unit.1.ip=\v1.2.3.4",
        "unit.1.mask=256.0.0.0",
        "unit.1.host=",
        "unit.1.host=a\rb",
        "unit.1.description=" + std::string(65, 'd'),
        "unit.1.description=tab\there",
        "unit.1.lastCalDate=1 2",
        "unit.1.lastCalDate=1 2 3 4",
        "unit.1.nextCalDate=1.5 2 2025",
        "unit.1.noSuchSetting=1",
        "unit.1.=5",
        "unit.x.port=1",
        "unit.1port=1",
        "garbage",
    };
    for (const std::string &line : refusedLines) {
        SCOPED_TRACE(line);
        std::ostringstream warnings;
        const sim::StoredState state = reread(model + line + "\n", warnings);
        EXPECT_NE(warnings.str().find("state file line 2"), std::string::npos) << warnings.str();
        const sim::Chain loaded(
            sim::defaultUnits(), [] { return 0.0; }, "7391", state.settings);
        EXPECT_EQ(sim::formatStoredState(loaded), sim::formatStoredState(chain)) << "nothing of it used";

        const std::string saved = sim::formatStoredState(chain, state.kept);
        EXPECT_NE(saved.find(line + "\n"), std::string::npos) << "kept for the next save";
        std::ostringstream again;
        EXPECT_EQ(sim::formatStoredState(chain, reread(saved, again).kept), saved) << "and the next";
        EXPECT_NE(again.str().find("not used"), std::string::npos);
    }
}

TEST_F(StateFileTest, LinesBeforeTheirUnitsModelLineAreReportedKeptAndNotUsed) {
    std::ostringstream warnings;
    const sim::StoredState state =
        reread("unit.1.softVoltLimit=12\nunit.1.model=VQX33-33\nunit.1.softCurrLimit=10\n", warnings);
    EXPECT_NE(warnings.str().find("line 1 comes before the model line of unit 1"), std::string::npos) << warnings.str();
    EXPECT_EQ(state.settings.at(1).softVoltLimit, 33.0);
    EXPECT_EQ(state.settings.at(1).softCurrLimit, 10.0);

    sim::Chain loaded(
        sim::defaultUnits(), [] { return 0.0; }, "7391", state.settings);
    // Saving puts the kept line back before the model line, where the next read again does not use
    // it.
    const std::string saved = sim::formatStoredState(loaded, state.kept);
    ASSERT_LT(saved.find("unit.1.softVoltLimit=12\n"), saved.find("unit.1.model=")) << "still before it";
    std::ostringstream again;
    EXPECT_EQ(reread(saved, again).settings.at(1).softVoltLimit, 33.0);
}

TEST_F(StateFileTest, LinesEndedByCarriageReturnAndLineFeedRead) {
    std::ostringstream warnings;
    // Lines ended by CR LF read without warnings and without the CR in the value.
    const auto state = reread("unit.2.model=VQX8-125\r\nunit.2.description=bench 3\r\n", warnings);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(state.settings.at(2).description, "bench 3");
}

TEST_F(StateFileTest, SettingsOfUnitsNotInTheChainAreKept) {
    ask("SYST2:NET:IP 10.2.2.2;:SOUR1:VOLT:LIM 30");
    const std::string path = (directory / "state").string();
    std::ostringstream warnings;
    std::string error;
    {
        // The store is closed at the end of the block, so the next store on the same path can open
        // the file.
        sim::StateStore store(path);
        ASSERT_TRUE(store.open(sim::defaultUnits(), warnings, error)) << error;
        EXPECT_TRUE(store.save(chain, error)) << error;
    }
    // A run with only an 8 V unit at address 1: unit 2 absent, unit 1 another model.
    const std::vector<sim::UnitRating> otherUnits{{1, 8.0, 125.0, "SN1", 0.1}};
    {
        // A second run with other units opens and saves the same file; in this run unit 1 is
        // another model and unit 2 is missing.
        sim::StateStore otherRun(path);
        ASSERT_TRUE(otherRun.open(otherUnits, warnings, error)) << error;
        sim::Chain otherChain(
            otherUnits, [] { return 0.0; }, "7391", otherRun.settings());
        sim::executeLine(otherChain, "SOUR1:VOLT:LIM 7");
        EXPECT_TRUE(otherRun.save(otherChain, error)) << error;
    }
    // The third run, with the default units again, still finds unit 2's address and unit 1's 30 V
    // limit, so the run in between kept the lines it could not use.
    sim::StateStore again(path);
    ASSERT_TRUE(again.open(sim::defaultUnits(), warnings, error)) << error;
    EXPECT_EQ(again.settings().at(2).ip, "10.2.2.2");
    EXPECT_EQ(again.settings().at(1).softVoltLimit, 30.0);
}

TEST_F(StateFileTest, WritesAtomicallyOnlyWhenChangedAndKeepsTheMode) {
    const fs::path path = directory / "state";
    // An old file with mode 0640 and a comment line, which draws no warning.
    std::ofstream(path) << "# old\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    sim::StateStore store(path.string());
    std::ostringstream warnings;
    std::string error;
    ASSERT_TRUE(store.open(sim::defaultUnits(), warnings, error)) << error;
    // The first save replaces the text with the chain's state and keeps the file's mode.
    // Afterwards only the file and its lock are in the directory, with no temporary left.
    EXPECT_TRUE(store.save(chain, error)) << error;
    const auto firstWrite = fs::last_write_time(path);
    EXPECT_EQ(contentOf(path), sim::formatStoredState(chain));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto &entry : fs::directory_iterator(directory))
        EXPECT_TRUE(entry.path() == path || entry.path() == directory / "state.lock") << entry.path();

    // Moves the modification time back an hour. A save with nothing changed leaves it there, so
    // the file is not rewritten.
    fs::last_write_time(path, firstWrite - std::chrono::hours(1));
    EXPECT_TRUE(store.save(chain, error)) << error;
    EXPECT_EQ(fs::last_write_time(path), firstWrite - std::chrono::hours(1));
    EXPECT_EQ(warnings.str(), "");
}

TEST_F(StateFileTest, AFileThatCannotBeReadIsRefusedAndLeftAlone) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> make;
    };
    // The cases are a path that is a directory and a file its owner cannot read.
    const Case cases[] = {
        {"a directory", [](const fs::path &path) { fs::create_directory(path); }},
        {"no read permission",
         [](const fs::path &path) {
             std::ofstream(path) << "unit.1.model=VQX33-33\n";
             fs::permissions(path, fs::perms::owner_write);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Root can read a file without read permission, so that case is skipped when running as
        // root.
        if (std::string(c.what) == "no read permission" && ::geteuid() == 0) continue;  // root reads it all the same
        const fs::path path = directory / c.what;
        c.make(path);
        const auto before = fs::status(path).permissions();
        sim::StateStore store(path.string());
        std::ostringstream warnings;
        std::string error;
        // Open fails with an error naming the path and leaves the path's permissions as they were.
        EXPECT_FALSE(store.open(sim::defaultUnits(), warnings, error));
        EXPECT_NE(error.find("cannot read the state file " + path.string()), std::string::npos) << error;
        EXPECT_EQ(fs::status(path).permissions(), before);
    }
}

// Whatever name the second is given for the file, before and after the
// first has replaced it.
TEST_F(StateFileTest, ASecondSimulatorOnTheFileIsRefused) {
    const fs::path path = directory / "state";
    // One file is reached by four names: its own, a relative symbolic link, a link to that link
    // and a hard link.
    std::ofstream(path) << "unit.1.model=VQX33-33\n";
    fs::create_symlink("state", directory / "by-symlink");
    fs::create_symlink(directory / "by-symlink", directory / "by-symlink-to-symlink");
    fs::create_hard_link(path, directory / "by-hard-link");
    std::ostringstream warnings;
    std::string error;
    sim::StateStore first(path.string());
    ASSERT_TRUE(first.open(sim::defaultUnits(), warnings, error)) << error;
    // Each name is tried while the first store holds the file, both before and after its save
    // replaced the file.
    for (const bool replaced : {false, true}) {
        if (replaced) {
            ask("SOUR1:VOLT:LIM 30");
            ASSERT_TRUE(first.save(chain, error)) << error;
        }
        for (const char *name : {"state", "by-symlink", "by-symlink-to-symlink", "by-hard-link"}) {
            // The save put a new file in place, so the hard link still names the old one and is
            // skipped.
            if (replaced && std::string(name) == "by-hard-link") continue;  // a replaced file has one name
            SCOPED_TRACE(std::string(name) + (replaced ? ", after a save" : ""));
            const std::string other = (directory / name).string();
            sim::StateStore second(other);
            EXPECT_FALSE(second.open(sim::defaultUnits(), warnings, error));
            // The error names the path as given, not the file it resolves to.
            EXPECT_EQ(error, "the state file " + other + " is in use by another simulator");
        }
    }
}

TEST_F(StateFileTest, ASymbolicLinkStaysALinkToTheFileItNames) {
    const fs::path file = directory / "kept" / "state";
    fs::create_directory(directory / "kept");
    const fs::path link = directory / "state-link";
    // The link is relative to its own directory and points at a file that does not exist yet.
    fs::create_symlink(fs::path("kept") / "state", link);  // relative, to a file not there yet
    sim::StateStore store(link.string());
    std::ostringstream warnings;
    std::string error;
    ASSERT_TRUE(store.open(sim::defaultUnits(), warnings, error)) << error;
    // There are two saves with different limits. Each writes through the link into kept/state and
    // leaves the link a link.
    for (const char *limit : {"SOUR1:VOLT:LIM 30", "SOUR1:VOLT:LIM 20"}) {
        ask(limit);
        ASSERT_TRUE(store.save(chain, error)) << error;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(contentOf(file), sim::formatStoredState(chain));
    }
    // The lock lies beside the file the link names, not beside the link.
    EXPECT_TRUE(fs::exists(directory / "kept" / "state.lock"));
}

TEST_F(StateFileTest, TemporariesOfUnfinishedWritesAreRemovedAtStart) {
    // Only names made of the file's name, .tmp and digits count as temporaries, so state.tmpx and
    // other.tmp7 stay.
    for (const char *name : {"state.tmp4242", "state.tmp1", "state.tmpx", "other.tmp7", "state"})
        std::ofstream(directory / name) << "x\n";
    sim::StateStore store((directory / "state").string());
    std::ostringstream warnings;
    std::string error;
    ASSERT_TRUE(store.open(sim::defaultUnits(), warnings, error)) << error;
    EXPECT_FALSE(fs::exists(directory / "state.tmp4242"));
    EXPECT_FALSE(fs::exists(directory / "state.tmp1"));
    EXPECT_TRUE(fs::exists(directory / "state.tmpx"));
    EXPECT_TRUE(fs::exists(directory / "other.tmp7"));
    // Each temporary removed is reported in the warnings.
    EXPECT_NE(warnings.str().find("state.tmp4242"), std::string::npos);
}

TEST_F(StateFileTest, AnUnusablePlaceIsRefused) {
    // The file's directory does not exist, so the lock beside the file cannot be opened.
    sim::StateStore store((directory / "missing" / "state").string());
    std::ostringstream warnings;
    std::string error;
    EXPECT_FALSE(store.open(sim::defaultUnits(), warnings, error));
    EXPECT_NE(error.find("cannot open the state file's lock"), std::string::npos) << error;
}

}  // namespace
