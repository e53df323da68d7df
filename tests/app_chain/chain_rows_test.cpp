// The overview's rows: what each cell shows for what the panel knows, and
// the row in the shared readings CSV format.
#include <gtest/gtest.h>

#include <chrono>

#include "chain_rows.h"

using namespace chain_view;

namespace {

UnitRow liveRow() {
    UnitRow row;
    row.address = 3;
    row.model = "VQX8-125";
    row.serial = "SN987654";
    row.voltage = 5.0;
    row.current = 0.25;
    row.voltageSet = 5.0;
    row.currentSet = 1.0;
    row.outputOn = 1;
    row.condition = 0x01;
    return row;
}

}  // namespace

TEST(ChainRows, CellsShowWhatIsKnownAndDashesForTheRest) {
    struct Case {
        const char *what;
        void (*change)(UnitRow &);
        RowTexts expected;
    };
    const Case cases[] = {
        {"live, CV",
         [](UnitRow &) {},
         {"3", "VQX8-125", "SN987654", "5.000", "0.250", "5.000", "1.000", "On", "CV", "", "Connected"}},
        {"tripped: output off, OVP named",
         [](UnitRow &row) {
             row.outputOn = 0;
             row.condition = 0x08;
         },
         {"3", "VQX8-125", "SN987654", "5.000", "0.250", "5.000", "1.000", "Off", "OFF", "OVP", "Connected"}},
        {"values not read",
         [](UnitRow &row) { forgetValues(row); },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Connected"}},
        {"link lost: nothing shown but the link",
         [](UnitRow &row) { row.link = RowLink::Lost; },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Connection lost"}},
        {"not answering",
         [](UnitRow &row) { row.link = RowLink::NotAnswering; },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Not answering"}},
        {"missing",
         [](UnitRow &row) { row.link = RowLink::Missing; },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Missing"}},
        {"identity without model and serial",
         [](UnitRow &row) {
             row.model.clear();
             row.serial.clear();
         },
         {"3", "----", "----", "5.000", "0.250", "5.000", "1.000", "On", "CV", "", "Connected"}},
    };
    for (const Case &c : cases) {
        UnitRow row = liveRow();
        c.change(row);
        EXPECT_EQ(rowTexts(row), c.expected) << c.what;
    }
}

TEST(ChainRows, TheCsvRowIsTheSharedFormatWithEmptyValuesWithoutALink) {
    const auto time = std::chrono::system_clock::now();
    readings::ReadingRow live = readingRowOf(liveRow(), time);
    EXPECT_EQ(live.unit, 3);
    EXPECT_EQ(live.voltage, 5.0);
    EXPECT_EQ(live.mode, "CV");
    EXPECT_EQ(live.link, readings::LinkState::Ok);

    UnitRow tripped = liveRow();
    tripped.outputOn = 0;
    tripped.condition = 0x08;
    EXPECT_EQ(readingRowOf(tripped, time).mode, "OFF");
    EXPECT_EQ(readingRowOf(tripped, time).protection, std::vector<std::string>{"OVP"});

    UnitRow lost = liveRow();
    lost.link = RowLink::Lost;
    const readings::ReadingRow row = readingRowOf(lost, time);
    EXPECT_FALSE(row.voltage || row.current || row.voltageSet || row.currentSet);
    EXPECT_EQ(row.link, readings::LinkState::Lost);
    UnitRow missing;
    missing.link = RowLink::Missing;
    EXPECT_EQ(readingRowOf(missing, time).link, readings::LinkState::Missing);
}
