/*
 * Checks the text that goes into a readings CSV file: the fixed header, local timestamps with
 * milliseconds and a UTC offset, and reals as their shortest round-trip text. It also checks rows
 * whose absent values become empty fields, and the regulation mode and trips derived from a
 * reading. TimeZone sets the process's TZ for one scope, so zones can be tested without a zone
 * database.
 */
#include "readings_csv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "register_words.h"

using namespace readings;
using namespace std::chrono;

namespace {

// Formats in a time zone given as a POSIX TZ rule (no zone database needed)
// and restores the process's zone afterwards.
class TimeZone {
public:
    // Keeps any existing TZ, then calls tzset so that the C library's local-time conversion sees
    // the new rule.
    explicit TimeZone(const char *rule) {
        if (const char *old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~TimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset, so the destructor unsets it rather than setting it to an empty
    // value.
    std::optional<std::string> saved_;
};

// 2026-12-17T04:23:58.123Z
system_clock::time_point sampleTime() {
    // The extra 900 microseconds make 123.9 ms, which the expected texts show as .123: the
    // fraction is cut, not rounded.
    return system_clock::time_point(sys_days(2026y / December / 17) + 4h + 23min + 58s + 123ms + 900us);
}

}  // namespace

TEST(ReadingsCsv, HeaderIsTheNineColumns) {
    EXPECT_EQ(readingsCsvHeader(), "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link\n");
}

TEST(ReadingsCsv, TimestampIsLocalWithMillisecondsAndOffset) {
    struct Case {
        const char *zone;
        const char *expected;
    };
    // POSIX rules give the offset west of UTC, so CET-1 is +01:00 and NST3:30 is -03:30. IST-5:30
    // checks a half-hour offset, and HST10 moves the date back a day.
    const Case cases[] = {
        {"UTC0", "2026-12-17T04:23:58.123+00:00"},     {"CET-1", "2026-12-17T05:23:58.123+01:00"},
        {"IST-5:30", "2026-12-17T09:53:58.123+05:30"}, {"NST3:30", "2026-12-17T00:53:58.123-03:30"},
        {"HST10", "2026-12-16T18:23:58.123-10:00"},
    };
    for (const Case &c : cases) {
        TimeZone zone(c.zone);
        EXPECT_EQ(formatTimestamp(sampleTime()), c.expected) << c.zone;
    }
}

TEST(ReadingsCsv, RealsAreTheShortestTextThatReadsBack) {
    struct Case {
        double value;
        const char *expected;
    };
    // Whole numbers lose their fraction, 1e-7 takes the exponent form, and NaN or infinity leave
    // the field empty. The strtod check shows that 1/3 reads back as the same double.
    const Case cases[] = {
        {5.0, "5"},
        {0.1, "0.1"},
        {12.345678901234567, "12.345678901234567"},
        {-0.25, "-0.25"},
        {1e-7, "1e-07"},
        {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    for (const Case &c : cases) EXPECT_EQ(formatReal(c.value), c.expected) << c.value;
    const double third = 1.0 / 3.0;
    EXPECT_EQ(std::strtod(formatReal(third).c_str(), nullptr), third);
}

TEST(ReadingsCsv, RowsHoldEveryColumnOrAnEmptyField) {
    TimeZone zone("UTC0");
    // Condition bits 0x02, 0x08 and 0x40 with the output on give mode CC and trips OVP|FOLD. The
    // value 30.0 has no column of its own in the row.
    const korvatep::units::UnitReading full{
        2, sampleTime(), 5.0, 0.125, 5.0, 1.5, 30.0, true, 0x02 | 0x08 | 0x40, korvatep::units::LinkState::Ok};
    EXPECT_EQ(formatReadingRow(full), "2026-12-17T04:23:58.123+00:00,2,5,0.125,5,1.5,CC,OVP|FOLD,ok\n");

    struct Case {
        korvatep::units::LinkState link;
        const char *expected;
    };
    const Case cases[] = {
        {korvatep::units::LinkState::Timeout, "2026-12-17T04:23:58.123+00:00,31,,,,,,,timeout\n"},
        {korvatep::units::LinkState::Lost, "2026-12-17T04:23:58.123+00:00,31,,,,,,,lost\n"},
        {korvatep::units::LinkState::Missing, "2026-12-17T04:23:58.123+00:00,31,,,,,,,missing\n"},
    };
    // A default reading with only unit, time and link set keeps those three and leaves every
    // measured and derived column empty.
    for (const Case &c : cases) {
        korvatep::units::UnitReading empty;
        empty.unit = 31;
        empty.time = sampleTime();
        empty.link = c.link;
        EXPECT_EQ(formatReadingRow(empty), c.expected);
    }
}

// The mode needs the condition register and the output state; the trips
// need the register alone.
TEST(ReadingsCsv, ModeAndTripsOnlyFromWhatTheReadingHolds) {
    struct Case {
        std::optional<unsigned> condition;
        std::optional<bool> outputOn;
        const char *mode;
        const char *trips;
    };
    // The mode needs a CV or CC bit and a known output state, and becomes OFF whenever the output
    // is off. Trips such as OTP at 0x10 still appear when the output state is unknown.
    const Case cases[] = {
        {0x01, true, "CV", ""},
        {0x02 | 0x08, false, "OFF", "OVP"},
        {0x01 | 0x10, std::nullopt, "", "OTP"},
        {std::nullopt, true, "", ""},
        {0x00, true, "", ""},
    };
    for (const Case &c : cases) {
        korvatep::units::UnitReading reading;
        reading.condition = c.condition;
        reading.outputOn = c.outputOn;
        EXPECT_EQ(regulationModeOf(reading), c.mode);
        EXPECT_EQ(joinWords(protectionTripsOf(reading), "|"), c.trips);
    }
}
