// The overview's rows: what each cell shows for what the panel knows, and
// the reading the chain log and the chart take from a row.
#include <gtest/gtest.h>

#include <chrono>

#include "chain_rows.h"
#include "readings_csv.h"

using namespace chain_view;

namespace {

// Every case starts from a fresh copy of this row: unit 3, connected, output on, 5 V and 0.25 A
// read against setpoints of 5 V and 1 A, and condition 0x01, which the first case expects to show
// as CV.
UnitRow liveRow() {
    UnitRow row;
    row.model = "VQX8-125";
    row.serial = "SN987654";
    row.reading.unit = 3;
    row.reading.voltage = 5.0;
    row.reading.current = 0.25;
    row.reading.voltageSet = 5.0;
    row.reading.currentSet = 1.0;
    row.reading.outputOn = true;
    row.reading.condition = 0x01;
    return row;
}

}  // namespace

// Each case changes one thing on a fresh live row and expects all eleven cell texts in order:
// unit, model, serial, four values, output, mode, protection and link.
TEST(ChainRows, CellsShowWhatIsKnownAndDashesForTheRest) {
    struct Case {
        const char *what;
        void (*change)(UnitRow &);
        RowTexts expected;
    };
    // For any link other than connected, every value cell shows dashes, but unit, model and serial
    // stay and the last cell names the link state.
    const Case cases[] = {
        {"live, CV",
         [](UnitRow &) {},
         {"3", "VQX8-125", "SN987654", "5.000", "0.250", "5.000", "1.000", "On", "CV", "", "Connected"}},
        {"tripped: output off, OVP named",
         [](UnitRow &row) {
             // With the output off the mode cell reads OFF rather than a regulation mode, and
             // condition 0x08 is expected to name OVP in the protection cell.
             row.reading.outputOn = false;
             row.reading.condition = 0x08;
         },
         {"3", "VQX8-125", "SN987654", "5.000", "0.250", "5.000", "1.000", "Off", "OFF", "OVP", "Connected"}},
        {"values not read",
         [](UnitRow &row) { row.reading.forgetValues(); },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Connected"}},
        {"link lost: nothing shown but the link",
         [](UnitRow &row) { row.reading.link = korvatep::units::LinkState::Lost; },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Connection lost"}},
        {"not answering",
         [](UnitRow &row) { row.reading.link = korvatep::units::LinkState::Timeout; },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Not answering"}},
        {"missing",
         [](UnitRow &row) { row.reading.link = korvatep::units::LinkState::Missing; },
         {"3", "VQX8-125", "SN987654", "----", "----", "----", "----", "----", "----", "----", "Missing"}},
        {"identity without model and serial",
         [](UnitRow &row) {
             // An empty model or serial is dashed like an unknown value, while the values of a
             // connected unit still show.
             row.model.clear();
             row.serial.clear();
         },
         {"3", "----", "----", "5.000", "0.250", "5.000", "1.000", "On", "CV", "", "Connected"}},
    };
    for (const Case &c : cases) {
        UnitRow row = liveRow();
        c.change(row);
        // The case's name is streamed into the message, so a failure says which case broke.
        EXPECT_EQ(rowTexts(row), c.expected) << c.what;
    }
}

TEST(ChainRows, TheReadingIsStampedAndHasNoValuesWithoutALink) {
    const auto time = std::chrono::system_clock::now();
    // readingOf copies the row's reading and stamps it with the given time, which must come back
    // unchanged.
    const korvatep::units::UnitReading live = readingOf(liveRow(), time);
    EXPECT_EQ(live.unit, 3);
    EXPECT_EQ(live.time, time);
    EXPECT_EQ(live.voltage, 5.0);
    EXPECT_EQ(readings::regulationModeOf(live), "CV");
    EXPECT_EQ(live.link, korvatep::units::LinkState::Ok);

    // The same holds for each state that is not Ok: unit and link are kept and every value is
    // dropped.
    for (const korvatep::units::LinkState link :
         {korvatep::units::LinkState::Timeout, korvatep::units::LinkState::Lost, korvatep::units::LinkState::Missing}) {
        UnitRow unreachable = liveRow();
        unreachable.reading.link = link;
        const korvatep::units::UnitReading reading = readingOf(unreachable, time);
        // Each of the six fields must test false, so none of them may still hold the live row's
        // value.
        EXPECT_FALSE(reading.voltage || reading.current || reading.voltageSet || reading.currentSet ||
                     reading.outputOn || reading.condition);
        EXPECT_EQ(reading.link, link);
        EXPECT_EQ(reading.unit, 3);
    }
}
