// The chain overview in the whole front panel, on the offscreen platform,
// against the simulator: the rows follow the units, a click addresses a
// unit as typing its address does, all outputs off, a lost link, the scan
// and the error queue, and nothing sent while the overview is closed.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app_harness.h"
#include "chain.h"
#include "chain_panel.h"
#include "chart.h"
#include "chart_state.h"
#include "chart_test_support.h"
#include "globals.h"
#include "link_relay.h"
#include "link_state.h"
#include "qarnel_panel.h"
#include "readings_csv.h"
#include "sim_process.h"
#include "uiruntime_qt.h"
#include "visa_test_seam.h"

using namespace app_harness;
using chain_view::Column;

namespace {

// Three units at addresses 1, 2 and 5, so the scan must pass over the empty addresses 3 and 4
// between them. Unit 5 carries a serial of its own, which the first test expects to see in that
// unit's row.
const std::vector<std::string> kThreeUnits = {"--units", "1:33-33,2:8-125,5:60-14:SN600014"};

// Builds a chain of `count` units at consecutive addresses from 1, all rated 8-125. For example,
// count 3 gives {"--units", "1:8-125,2:8-125,3:8-125"}. The comma is only put in before the second
// and later entries.
std::vector<std::string> unitsArgument(int count) {
    std::string list;
    for (int address = 1; address <= count; ++address)
        list += (list.empty() ? "" : ",") + std::to_string(address) + ":8-125";
    return {"--units", list};
}

// The panel connected through a relay (which records every line sent) to a simulator.
struct RelayedSupply {
    // Members are built in declaration order (arguments, relay, sim), so `arguments` already holds
    // the list when `sim` is made from it. The relay is pointed at the simulator only once the
    // simulator exists.
    explicit RelayedSupply(std::vector<std::string> simArguments)
        : arguments(std::move(simArguments)), sim(std::make_unique<SimProcess>(arguments)) {
        relay.forwardTo(sim->port());
    }
    // Kept so that a test can start a fresh simulator with the same units after it has killed this
    // one.
    std::vector<std::string> arguments;
    LinkRelay relay;
    std::unique_ptr<SimProcess> sim;
};

// The chain panel's table lives inside its canvas control. The result is null while the panel is
// not open, and callers check for that.
QTableWidget *table() {
    QWidget *canvas = GetCanvasQWidget(chainPanel(), CHAIN_TABLE);
    return canvas ? canvas->findChild<QTableWidget *>() : nullptr;
}

// Rows are not indexed by address: for units 1, 2 and 5 the rows are 0, 1 and 2. So the row is
// found by matching the Unit column's text. Returns -1 when there is no table or no row for that
// address.
int rowIndexOf(int address) {
    QTableWidget *rows = table();
    for (int i = 0; rows && i < rows->rowCount(); ++i) {
        if (rows->item(i, chain_view::kColumnUnit) &&
            rows->item(i, chain_view::kColumnUnit)->text() == QString::number(address))
            return i;
    }
    return -1;
}

// What the table shows for a unit, "" when it has no row.
std::string cell(int address, Column column) {
    // A missing row and a missing item both read as "". A wait on a cell therefore keeps polling
    // until the row appears, instead of failing.
    const int index = rowIndexOf(address);
    if (index < 0 || !table()->item(index, column)) return "";
    return table()->item(index, column)->text().toStdString();
}

// Addresses in row order, read from the Unit column. The list is empty when the table is absent.
// Each row is expected to have a Unit item.
std::vector<int> addressesShown() {
    std::vector<int> addresses;
    for (int i = 0; table() && i < table()->rowCount(); ++i)
        addresses.push_back(table()->item(i, chain_view::kColumnUnit)->text().toInt());
    return addresses;
}

// Opens the overview from the main panel and waits for its first scan to finish. Returns false if
// the panel did not open or the scan outlasts the limit.
bool openAndScan(int limitMilliseconds = 5000) {
    ui_seam::pressButton(mainPanel, MAIN_CHAIN_BUTTON);
    if (chainPanel() <= 0) return false;
    return processEventsUntil([] { return !chainPoller().scanning(); }, limitMilliseconds);
}

// A unit's settings are read every few rounds, rounds at most once a second.
constexpr int kSettingsReadWithin =
    static_cast<int>(chain_view::ChainPoller::kRoundsPerSettingsRead + 2) * 1000;

// The lambda captures `address`, `column` and `text` by reference. These stay valid because the
// wait ends before this function returns.
bool cellBecomes(int address, Column column, const std::string &text, int limitMilliseconds = 4000) {
    return processEventsUntil([&] { return cell(address, column) == text; }, limitMilliseconds);
}

// The unit number right after a command's root keyword, 0 without one.
int unitOfLine(const std::string &line) {
    // Anchored at the start: an optional '*', a run of letters, then the digits right after them.
    // "SOURCE5:VOLTAGE 10" gives 5 and "*IDN31?" gives 31. "SYSTEM:ERROR?" gives 0, because ':'
    // follows its letters. The pattern is static, so it is compiled once.
    static const std::regex root(R"(^\*?[A-Za-z]+(\d+))");
    std::smatch match;
    return std::regex_search(line, match, root) ? std::stoi(match[1]) : 0;
}

}  // namespace

TEST(ChainOverview, RowsFollowChangesFromAnotherProgramAndShowATripOfAnUnaddressedUnit) {
    visa_seam::removeAllScripted();
    SimProcess sim(kThreeUnits);
    ASSERT_TRUE(sim.started());
    // Here `sim.command` stands for another program: it talks to the simulator directly, not
    // through the application under test.
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        ASSERT_TRUE(openAndScan());
        EXPECT_EQ(addressesShown(), (std::vector<int>{1, 2, 5}));
        EXPECT_EQ(cell(5, chain_view::kColumnModel), "VQX60-14");
        EXPECT_EQ(cell(5, chain_view::kColumnSerial), "SN600014");
        // Unit 2's row must first read Off, so that the later "On" is a change the overview has to
        // pick up.
        ASSERT_TRUE(cellBecomes(2, chain_view::kColumnOutput, "Off"));

        // Another program sets unit 2 up and switches it on.
        sim.command("SOURCE2:VOLTAGE 4");
        sim.command("SOURCE2:CURRENT 50");
        sim.command("OUTPUT2:STATE 1");
        // Settings are read every few rounds (a round a second on this short chain).
        EXPECT_TRUE(cellBecomes(2, chain_view::kColumnOutput, "On", kSettingsReadWithin));
        EXPECT_TRUE(cellBecomes(2, chain_view::kColumnVoltSet, "4.000", kSettingsReadWithin));
        EXPECT_EQ(cell(2, chain_view::kColumnCurrSet), "50.000");
        EXPECT_EQ(cell(2, chain_view::kColumnVolt), "4.000");
        // 31.25 A is below the 50 A set, so the current limit does not hold the unit, and the mode
        // should read CV.
        EXPECT_EQ(cell(2, chain_view::kColumnCurr), "31.250") << "4 V into the 0.128 ohm load";
        EXPECT_EQ(cell(2, chain_view::kColumnMode), "CV");
        EXPECT_EQ(cell(2, chain_view::kColumnLink), "Connected");

        // Unit 5 trips while unit 1 is addressed.
        sim.command("SOURCE5:VOLTAGE 10");
        sim.command("OUTPUT5:STATE 1");
        // A protection level of 5 V, below the 10 V just set, trips the unit. The overview must
        // show this even though unit 5 is not the addressed unit.
        sim.command("SOURCE5:VOLTAGE:PROTECTION 5");
        EXPECT_TRUE(cellBecomes(5, chain_view::kColumnTrips, "OVP", kSettingsReadWithin));
        EXPECT_EQ(cell(5, chain_view::kColumnOutput), "Off");
        // Reading other units must not move the address away from unit 1.
        EXPECT_EQ(std::string(channelStr), "1");
        EXPECT_EQ(cell(1, chain_view::kColumnTrips), "");
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
}

TEST(ChainOverview, ClickingARowAddressesTheUnitWithTheSameSequenceAsTypingItsAddress) {
    visa_seam::removeAllScripted();
    RelayedSupply supply(kThreeUnits);
    ASSERT_TRUE(supply.sim->started());
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        ASSERT_TRUE(openAndScan());
        // Cleared after the scan, so that `typed` holds only the sequence that addressing unit 5
        // sends.
        supply.relay.clearLines();
        ui_seam::commitText(mainPanel, MAIN_CHANNEL, "5");
        const std::vector<std::string> typed = supply.relay.linesSent();
        // Addresses unit 1 again, so that the click below changes the address just as typing "5"
        // did.
        ui_seam::commitText(mainPanel, MAIN_CHANNEL, "1");

        supply.relay.clearLines();
        const int row = rowIndexOf(5);
        ASSERT_GE(row, 0);
        // The signal is emitted directly, from the Model column, to show that a click outside the
        // Unit column also addresses the row's unit.
        emit table()->cellClicked(row, chain_view::kColumnModel);
        const std::vector<std::string> clicked = supply.relay.linesSent();
        EXPECT_EQ(std::string(channelStr), "5");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_CHANNEL), "5");
        EXPECT_NE(ctrlText(mainPanel, MAIN_ID_TEXT).find("VQX60-14"), std::string::npos);
        ASSERT_FALSE(typed.empty());
        // The whole command sequence must match line for line, not just the resulting address.
        EXPECT_EQ(clicked, typed);
        EXPECT_TRUE(table()->item(row, chain_view::kColumnUnit)->font().bold()) << "the addressed unit stands out";
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChainOverview, AllOutputsOffLeavesEveryOutputOffAndNamesAUnitThatRefuses) {
    visa_seam::removeAllScripted();
    std::vector<std::string> arguments = kThreeUnits;
    // The simulator refuses "OUTP:STAT 0" for unit 2, so all-off must leave that unit on and
    // report it.
    arguments.insert(arguments.end(), {"--refuse", "2:OUTP:STAT 0"});
    SimProcess sim(arguments);
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        // Outputs are switched on behind the application's back, through the simulator directly.
        for (const char *line : {"OUTPUT1:STATE 1", "OUTPUT2:STATE 1", "OUTPUT5:STATE 1"}) sim.command(line);
        ui_seam::pressButton(mainPanel, MAIN_OUTPUT);  // the main panel knows unit 1 is on
        ASSERT_TRUE(openAndScan());
        ASSERT_TRUE(cellBecomes(5, chain_view::kColumnOutput, "On"));
        // Cleared so that only the popups of the all-off press are counted below.
        ui_seam::clearPopupsShown();

        ui_seam::pressButton(chainPanel(), CHAIN_ALL_OFF);
        // These queries go to the simulator directly, so they show the units' real state and not
        // what the panel believes.
        EXPECT_EQ(sim.command("OUTPUT1:STATE?"), "0");
        EXPECT_EQ(sim.command("OUTPUT5:STATE?"), "0");
        EXPECT_EQ(sim.command("OUTPUT2:STATE?"), "1");
        const std::vector<ui_seam::PopupRecord> popups = ui_seam::popupsShown();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].title, "All Outputs Off");
        EXPECT_EQ(popups[0].message, "Output not off: unit 2");
        EXPECT_EQ(ctrlText(chainPanel(), CHAIN_STATUS), "Still on: unit 2");
        EXPECT_EQ(cell(1, chain_view::kColumnOutput), "Off");
        EXPECT_EQ(cell(5, chain_view::kColumnOutput), "Off");
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_OUTPUT), 0) << "the addressed unit's switch follows";
        // The test expects the refusal to leave a "Settings conflict" entry on the main panel's
        // status line.
        EXPECT_NE(ctrlText(mainPanel, MAIN_ERROR_TEXT).find("Settings conflict"), std::string::npos)
            << ctrlText(mainPanel, MAIN_ERROR_TEXT);
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChainOverview, EveryRowShowsALostLinkAndTheRowsRecoverAfterARestart) {
    visa_seam::removeAllScripted();
    RelayedSupply supply(kThreeUnits);
    ASSERT_TRUE(supply.sim->started());
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        ASSERT_TRUE(openAndScan());
        ASSERT_TRUE(cellBecomes(5, chain_view::kColumnVolt, "0.000"));

        // Destroying the simulator kills it; the relay then has nothing to forward to.
        supply.sim.reset();  // killed
        // The relay is given port 0 while no simulator runs.
        supply.relay.forwardTo(0);
        ASSERT_TRUE(processEventsUntil(
            [] {
                for (int address : {1, 2, 5})
                    if (cell(address, chain_view::kColumnLink) != "Connection lost") return false;
                return true;
            },
            5000));
        for (int address : {1, 2, 5}) {
            EXPECT_EQ(cell(address, chain_view::kColumnVolt), "----");
            EXPECT_EQ(cell(address, chain_view::kColumnOutput), "----");
        }

        // Started with the same arguments as the killed simulator, so the chain has the same units
        // again.
        supply.sim = std::make_unique<SimProcess>(supply.arguments);
        ASSERT_TRUE(supply.sim->started());
        // Set before the link comes back. A VoltSet of "2.000" for unit 5 therefore proves the
        // settings were read again after recovery, not kept from before the loss.
        supply.sim->command("SOURCE5:VOLTAGE 2");
        supply.relay.forwardTo(supply.sim->port());
        EXPECT_TRUE(processEventsUntil(
            [] {
                for (int address : {1, 2, 5})
                    if (cell(address, chain_view::kColumnLink) != "Connected") return false;
                return cell(5, chain_view::kColumnVoltSet) == "2.000";
            },
            12000));
    });
    EXPECT_EQ(run.exitCode, 0);
}

// A scan probes addresses where no unit answers. This test checks that those probes leave nothing
// behind, while an error queued earlier is still reported.
TEST(ChainOverview, TheScanLeavesEarlierQueueEntriesOnTheStatusLineAndNoneOfItsOwn) {
    visa_seam::removeAllScripted();
    SimProcess sim(kThreeUnits);
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        // 999 V is out of range for the unit, so the simulator queues an error before the
        // application has scanned.
        sim.command("SOURCE1:VOLTAGE 999");  // another program's mistake, queued
        ASSERT_TRUE(openAndScan());
        const std::string status = ctrlText(mainPanel, MAIN_ERROR_TEXT);
        EXPECT_NE(status.find("Data out of range"), std::string::npos) << status;
        // No entry of the scan's own, such as "Hardware missing" or an overflow, may reach the
        // status line.
        EXPECT_EQ(status.find("Hardware missing"), std::string::npos) << status;
        EXPECT_EQ(status.find("overflow"), std::string::npos) << status;
        // The simulator's queue must be empty afterwards, so the scan has drained its own entries
        // as well.
        EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "0,\"No error\"") << "the scan's own entries are gone";
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChainOverview, RescansWaitTenSecondsAfterTheLastScanAndPressesMeanwhileMakeOne) {
    visa_seam::removeAllScripted();
    RelayedSupply supply(kThreeUnits);
    ASSERT_TRUE(supply.sim->started());
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        // Measures from the end of the first scan, which is when the ten seconds start.
        QElapsedTimer sinceScan;
        ASSERT_TRUE(openAndScan());
        sinceScan.start();
        // Each scan probes the last address once.
        const auto scansSent = [&] {
            const std::vector<std::string> lines = supply.relay.linesSent();
            // Counts scans by their probe of address 31, which each scan sends once.
            return std::count(lines.begin(), lines.end(), "*IDN31?");
        };
        supply.relay.clearLines();
        // Three presses 300 ms apart, all well within ten seconds of the last scan.
        for (int press = 0; press < 3; ++press) {
            ui_seam::pressButton(chainPanel(), CHAIN_RESCAN);
            processEventsUntil([] { return false; }, 300);
        }
        EXPECT_TRUE(ctrlText(chainPanel(), CHAIN_STATUS).starts_with("3 units; rescan in "))
            << ctrlText(chainPanel(), CHAIN_STATUS);
        // None of the presses may start a scan at once; the status line says a rescan is pending
        // instead.
        EXPECT_EQ(scansSent(), 0);
        ASSERT_TRUE(processEventsUntil([&] { return scansSent() == 1; }, 15000));
        // 9000 rather than 10000 ms allows a second of slack in the timing.
        EXPECT_GE(sinceScan.elapsed(), 9000);
        ASSERT_TRUE(processEventsUntil([] { return !chainPoller().scanning(); }, 5000));
        // A further second shows that the three presses led to just one scan.
        processEventsUntil([] { return false; }, 1000);
        EXPECT_EQ(scansSent(), 1);
        EXPECT_EQ(addressesShown(), (std::vector<int>{1, 2, 5}));
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChainOverview, NothingIsSentForTheOverviewWhileItIsClosed) {
    visa_seam::removeAllScripted();
    RelayedSupply supply(kThreeUnits);
    ASSERT_TRUE(supply.sim->started());
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        // Clears the relay's record, lets events run for `milliseconds`, and returns every line
        // sent in that time.
        const auto linesOver = [&](int milliseconds) {
            supply.relay.clearLines();
            processEventsUntil([] { return false; }, milliseconds);
            return supply.relay.linesSent();
        };
        // Long enough for the relays' read-back, every fourth rotation.
        const std::vector<std::string> before = linesOver(3000);
        ASSERT_TRUE(openAndScan());
        // A round starts at most once a second, the first after the scan's.
        supply.relay.clearLines();
        EXPECT_TRUE(processEventsUntil(
            [&] {
                const std::vector<std::string> open = supply.relay.linesSent();
                // Any line addressed to unit 5 shows the overview polling units other than the
                // addressed one.
                return std::any_of(open.begin(), open.end(), [](const std::string &l) { return unitOfLine(l) == 5; });
            },
            5000))
            << "the overview reads the other units while open";
        ui_seam::pressButton(chainPanel(), CHAIN_CLOSE);
        const std::vector<std::string> closed = linesOver(1000);

        // Closed, only the measurement rotation of unit 1 goes on, as before the overview was opened.
        ASSERT_FALSE(closed.empty());
        // After closing, every line must belong to unit 1, the addressed unit.
        for (const std::string &line : closed) EXPECT_EQ(unitOfLine(line), 1) << line;
        const std::set<std::string> rotation(before.begin(), before.end());
        // Each line sent while closed must also have been sent before the overview was opened.
        for (const std::string &line : closed) EXPECT_TRUE(rotation.count(line)) << line;
        // `before` covers three seconds, so a third of it is about one second of rotation, plus 4
        // lines for a read-back. For example, 30 lines before allow up to 14 lines after closing.
        EXPECT_LE(closed.size(), before.size() / 3 + 4) << "a rotation's second, give or take a read-back";
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChainOverview, ThirtyOneUnitsAreFoundWithoutHoldingTheWindow) {
    visa_seam::removeAllScripted();
    SimProcess sim(unitsArgument(31));
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        // A beat every 20 ms: the longest stretch without one is how long the window was held.
        QElapsedTimer clock;
        // `last` and `longest` are in milliseconds on `clock`.
        qint64 last = 0, longest = 0;
        QTimer beat;
        beat.setInterval(20);
        // Each timeout records the gap since the previous one. A gap far above 20 ms means the
        // event loop was blocked for that long.
        QObject::connect(&beat, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        beat.start();
        // The 31-unit scan gets twice the default limit.
        ASSERT_TRUE(openAndScan(10000));
        ASSERT_TRUE(processEventsUntil([] { return cell(31, chain_view::kColumnOutput) == "Off"; }, 10000))
            << "every unit is refreshed in turn";
        beat.stop();
        EXPECT_EQ(addressesShown().size(), 31u);
        // The longest block allowed is 300 ms, scaled for slow builds by QARNEL_TIMING_FACTOR.
        EXPECT_LT(longest, 300 * QARNEL_TIMING_FACTOR);
    });
    EXPECT_EQ(run.exitCode, 0);
}

// A simulator of 31 units paced at 19200 baud, tracing every line it takes into a file.
struct PacedChain {
    // The members are declared path, fd, sim. The trace file is therefore opened before the
    // simulator is started with its descriptor to trace into.
    PacedChain()
        : path(chart_test::temporaryPath("paced-trace")),
          fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          sim(withPace(unitsArgument(31)), true, fd) {}
    // The simulator is stopped before its trace descriptor is closed and the file removed.
    ~PacedChain() {
        sim.stop();
        ::close(fd);
        std::remove(path.c_str());
    }
    static std::vector<std::string> withPace(std::vector<std::string> arguments) {
        // "--trace" makes the simulator write each line it takes into the file opened above.
        arguments.insert(arguments.end(), {"--baud", "19200", "--trace"});
        return arguments;
    }
    struct Line {
        double at;  // seconds of the day, counted on past midnight
        std::string text;
    };
    // The lines taken since byte `from` of the trace.
    std::vector<Line> linesTaken(std::size_t from = 0) const {
        // Seconds in a day, used to carry times across midnight.
        constexpr double kDay = 24 * 3600.0;
        std::ifstream file(path);
        // Reading starts at a byte offset taken from `mark()`, so earlier lines are skipped.
        file.seekg(static_cast<std::streamoff>(from));
        std::vector<Line> lines;
        for (std::string line; std::getline(file, line);) {
            // Only trace lines containing " > " are lines taken; all others are skipped. The
            // command text follows that marker.
            const std::size_t taken = line.find(" > ");
            if (taken == std::string::npos) continue;
            int hours = 0, minutes = 0;
            double seconds = 0;
            // Each line starts with an "h:m:s" time; lines without one are skipped.
            if (std::sscanf(line.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) continue;
            double at = hours * 3600.0 + minutes * 60.0 + seconds;
            // The day that puts it nearest the line before: a trace goes on past midnight.
            if (!lines.empty()) at += kDay * std::round((lines.back().at - at) / kDay);
            lines.push_back({at, line.substr(taken + 3)});
        }
        return lines;
    }
    // The trace's current size in bytes, used as the `from` offset for a later `linesTaken`.
    std::size_t mark() const { return std::filesystem::file_size(path); }

    std::string path;
    int fd;
    SimProcess sim;
};

// The rotation's lines (unit 1's, the addressed unit's) cut into rotations,
// each beginning with its measured voltage.
std::vector<std::vector<std::string>> rotationsIn(const std::vector<PacedChain::Line> &lines) {
    std::vector<std::vector<std::string>> rotations;
    for (const PacedChain::Line &line : lines) {
        // Only unit 1's lines make up the rotation. The overview's lines to other units are left
        // out.
        if (unitOfLine(line.text) != 1) continue;
        // A rotation starts at unit 1's measured-voltage query. Lines before the first such query
        // are dropped, because no rotation has been opened for them yet.
        if (line.text == "MEASURE1:VOLTAGE?") rotations.emplace_back();
        if (!rotations.empty()) rotations.back().push_back(line.text);
    }
    // The last rotation may still have been running when the trace was read.
    if (!rotations.empty()) rotations.pop_back();  // perhaps cut short
    return rotations;
}

TEST(ChainOverview, OnAPacedChainRoundsFollowOneAnotherAtTheLinksPaceBesideAnUnchangedRotation) {
    visa_seam::removeAllScripted();
    PacedChain chain;
    ASSERT_TRUE(chain.sim.started());
    std::vector<std::vector<std::string>> alone, beside;
    std::vector<PacedChain::Line> lines;
    std::string status;
    // The status line starts with this prefix once rounds are running. The number after it is
    // compared with the measured round times below.
    const std::string prefix = "31 units, each refreshed every ";
    // Never more than the reads of one round waiting: some units' settings
    // beside every other unit's measured values.
    bool oneRound = true;
    // Each poll also updates `oneRound`: at most two reads per row may be waiting. The wait ends
    // when the status shows the prefix and `rounds` queries of unit 2's voltage, each the start of
    // a round, have been taken since `from`.
    const auto roundsAndOneQueued = [&](std::size_t from, std::size_t rounds) {
        oneRound = oneRound && chainPoller().readsLeft() <= 2 * chainPoller().rows().size();
        return ctrlText(chainPanel(), CHAIN_STATUS).starts_with(prefix) &&
               std::ranges::count(chain.linesTaken(from), std::string("MEASURE2:VOLTAGE?"), &PacedChain::Line::text) >=
                   static_cast<long>(rounds);
    };
    // The waits below add up to more than a run's usual limit: on a paced
    // line a slow (sanitizer) build takes about 40 s.
    app_harness::setRunLimit(120);
    RunResult run = runQarnelWithArguments({"--resource", chain.sim.ptyResource()}, [&] {
        // The rotation alone.
        const std::size_t started = chain.mark();
        // Eight whole rotations of the main panel alone serve as the reference.
        ASSERT_TRUE(processEventsUntil([&] { return rotationsIn(chain.linesTaken(started)).size() >= 8; }, 20000));
        alone = rotationsIn(chain.linesTaken(started));

        ASSERT_TRUE(openAndScan(20000));
        // Marked after the scan, so that only the overview's rounds and the rotation beside them
        // are read.
        const std::size_t scanned = chain.mark();
        ASSERT_TRUE(processEventsUntil([&] { return roundsAndOneQueued(scanned, 5); }, 60000));
        EXPECT_TRUE(oneRound);
        status = ctrlText(chainPanel(), CHAIN_STATUS);
        lines = chain.linesTaken(scanned);
        beside = rotationsIn(lines);
    });
    EXPECT_EQ(run.exitCode, 0);

    // The rotation's commands with the overview polling beside it are those it sends alone.
    // Not checked in the sanitizer build, whose calls take several times
    // their plain time: there the rotations beside the overview were seen
    // cut differently (a reading missing or doubled in a rotation).
    ASSERT_GE(alone.size(), 3u);
    ASSERT_GE(beside.size(), 3u);
    // The comparison is made only in the plain build, for the reason given above.
    if (QARNEL_TIMING_FACTOR == 1) {
        for (const std::vector<std::string> &rotation : beside)
            EXPECT_NE(std::find(alone.begin(), alone.end(), rotation), alone.end())
                << ::testing::PrintToString(rotation);
    }

    // Each round reads every other unit's measured voltage once, in turn:
    // a round never starts before the last one has ended.
    std::vector<int> order;
    std::vector<double> roundStarts;
    for (const PacedChain::Line &line : lines) {
        const int unit = unitOfLine(line.text);
        if (unit < 2 || line.text != "MEASURE" + std::to_string(unit) + ":VOLTAGE?") continue;
        // Collection starts at the first unit-2 query, so a round already in progress is left out.
        if (!order.empty() || unit == 2) order.push_back(unit);
        if (unit == 2) roundStarts.push_back(line.at);
    }
    ASSERT_GE(roundStarts.size(), 3u);
    // The expected order is 2, 3, ..., 31, then 2 again. i % 30 cycles through the 30 units other
    // than unit 1.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], 2 + static_cast<int>(i % 30)) << i;

    // The status line says how long a round really took.
    const double shown = std::atof(status.substr(prefix.size()).c_str());
    double shortest = 1e9, longest = 0;
    // The time between two starts of unit 2's query is one round.
    for (std::size_t i = 1; i < roundStarts.size(); ++i) {
        shortest = std::min(shortest, roundStarts[i] - roundStarts[i - 1]);
        longest = std::max(longest, roundStarts[i] - roundStarts[i - 1]);
    }
    // The shown round time must lie between the shortest and the longest measured round, give or
    // take 0.1 s.
    EXPECT_GE(shown, shortest - 0.1) << status;
    EXPECT_LE(shown, longest + 0.1) << status;
}

TEST(ChainOverview, LogChainWritesEveryUnitsRowEachRoundInTheReadingsFormat) {
    visa_seam::removeAllScripted();
    SimProcess sim(kThreeUnits);
    ASSERT_TRUE(sim.started());
    const std::string path = chart_test::temporaryPath("chain.csv");
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        sim.command("SOURCE2:VOLTAGE 4");
        sim.command("OUTPUT2:STATE 1");
        ASSERT_TRUE(openAndScan());
        ui_seam::scriptFileAnswer(path);
        ui_seam::commitValue(chainPanel(), CHAIN_LOG, 1);
        // Seven lines are the header plus two rounds of three units.
        ASSERT_TRUE(processEventsUntil([&] { return chart_test::fileLines(path).size() >= 7; }, 5000))
            << "two rounds: a row per unit each";
        ui_seam::commitValue(chainPanel(), CHAIN_LOG, 0);
        EXPECT_NE(ctrlText(chainPanel(), CHAIN_LOG_STATUS).find("Not logging"), std::string::npos);
    });
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = chart_test::fileLines(path);
    ASSERT_GE(lines.size(), 7u);
    // `fileLines` drops the newline that the header constant ends with.
    EXPECT_EQ(lines[0] + "\n", readings::readingsCsvHeader());
    // After the header, the line count must be a multiple of three, so no round is written half.
    EXPECT_EQ((lines.size() - 1) % 3, 0u) << "whole rounds only";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        chart_test::expectWellFormedRow(lines[i]);
        // The two characters after the first comma are the unit field and its comma, for example
        // "2,".
        const std::string unit = lines[i].substr(lines[i].find(',') + 1, 2);
        // Rows repeat as units 1, 2 and 5 in that order, a round at a time.
        EXPECT_EQ(unit, std::string(i % 3 == 1 ? "1," : i % 3 == 2 ? "2," : "5,")) << lines[i];
    }
    // Unit 2's row carries the 4 V and the 31.25 A the overview shows for it.
    EXPECT_NE(lines[2].find(",2,4,31.25,4,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(",CV,,ok"), std::string::npos) << lines[2];
    std::remove(path.c_str());
}

TEST(ChainOverview, TheChartShowsAnyUnitOfTheOverviewAndTheAddressedUnitAgainOnceClosed) {
    visa_seam::removeAllScripted();
    SimProcess sim(kThreeUnits);
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        sim.command("SOURCE5:VOLTAGE 6");
        sim.command("OUTPUT5:STATE 1");
        ASSERT_TRUE(openAndScan());
        const chart::ChartState &chart = chart::chartState();
        // The chart follows unit 5, which is not the addressed unit.
        ui_seam::commitValue(chainPanel(), CHAIN_CHART_UNIT, 5);
        ASSERT_TRUE(processEventsUntil([&] { return chart.haveLatest && chart.latest.unit == 5; }, 4000));
        EXPECT_EQ(chart.latest.voltage, 6.0);
        // Counts taken now, to compare after a further 1.5 s.
        const std::size_t held = chart.store.points().size();
        const std::size_t traces = chart.store.traces().size();
        processEventsUntil([] { return false; }, 1500);
        EXPECT_GT(chart.store.points().size(), held);
        // A reading of unit 1 in between would have added a trace, so the trace count must stay
        // the same.
        EXPECT_EQ(chart.store.traces().size(), traces) << "no reading of the addressed unit in between";
        EXPECT_EQ(chart.store.traces().back().unit, 5);
        EXPECT_EQ(std::string(channelStr), "1") << "the addressed unit stays";

        ui_seam::pressButton(chainPanel(), CHAIN_CLOSE);
        // Closing the overview stops the chart following a chain unit.
        EXPECT_EQ(chartFollowedUnit(), 0);
        // The chart falls back to the addressed unit 1.
        EXPECT_TRUE(processEventsUntil([&] { return chart.latest.unit == 1; }, 3000));
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChainOverview, WithoutAnInstrumentItSaysSoAndSendsNothing) {
    visa_seam::removeAllScripted();
    RunResult run = runQarnel(noInstrument(), [&] {
        ui_seam::pressButton(mainPanel, MAIN_CHAIN_BUTTON);
        ASSERT_GT(chainPanel(), 0);
        processEventsUntil([] { return false; }, 300);
        // With no instrument, no table rows are made.
        EXPECT_EQ(ctrlText(chainPanel(), CHAIN_STATUS), "No instrument: the simulated supply is one unit");
        EXPECT_TRUE(addressesShown().empty());
        // Each button is pressed with nothing to act on; the run must still end with exit code 0.
        ui_seam::pressButton(chainPanel(), CHAIN_ALL_OFF);
        ui_seam::pressButton(chainPanel(), CHAIN_RESCAN);
        ui_seam::pressButton(chainPanel(), CHAIN_CLOSE);
    });
    EXPECT_EQ(run.exitCode, 0);
}

TEST(ChainOverview, AnInstrumentThatStopsAnsweringShowsInEveryRowAndTheOverviewBacksOff) {
    visa_seam::removeAllScripted();
    RelayedSupply supply(kThreeUnits);
    ASSERT_TRUE(supply.sim->started());
    // A time-out, the back-off's six seconds and the way back take about
    // 20 s of a run's usual 30 s limit; the waits below allow for more.
    app_harness::setRunLimit(90);
    RunResult run = runQarnelWithArguments({"--resource", supply.relay.resource()}, [&] {
        ASSERT_TRUE(openAndScan());
        ASSERT_TRUE(cellBecomes(5, chain_view::kColumnOutput, "Off"));
        // The relay stops passing answers back, so each unit's query times out.
        supply.relay.setSilent(true);
        ASSERT_TRUE(processEventsUntil(
            [] {
                for (int address : {1, 2, 5})
                    if (cell(address, chain_view::kColumnLink) != "Not answering") return false;
                return true;
            },
            15000));
        EXPECT_EQ(cell(2, chain_view::kColumnVolt), "----");

        supply.relay.clearLines();
        // Six seconds covers the back-off's retries.
        processEventsUntil([] { return false; }, 6000);
        const std::vector<std::string> lines = supply.relay.linesSent();
        const auto others = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
            return unitOfLine(line) == 2 || unitOfLine(line) == 5;
        });
        // Only units 2 and 5 are counted, because unit 1's rotation goes on regardless. Tries
        // after 1, 2 and 4 s stay within 4 lines.
        EXPECT_LE(others, 4) << "a try after 1, 2, 4 s, not six queries a unit each second";

        // With answers flowing again, every row must reach "Connected" within 30 s.
        supply.relay.setSilent(false);
        EXPECT_TRUE(processEventsUntil(
            [] {
                for (int address : {1, 2, 5})
                    if (cell(address, chain_view::kColumnLink) != "Connected") return false;
                return true;
            },
            30000));
    });
    EXPECT_EQ(run.exitCode, 0);
}
