// The metric families built from the supplies' status: which series exist
// in each state of a supply and a unit, and how instrument texts become
// label values.
#include <gtest/gtest.h>

#include <sstream>

#include <prometheus/text_serializer.h>

#include "exposition.h"

using namespace exporter;

namespace {

// Linear search by exact family name. The pointer aims into `families` and is null when no family
// matches, so callers assert it non-null before reading through it, except where the family must
// exist.
const prometheus::MetricFamily *find(const std::vector<prometheus::MetricFamily> &families, const std::string &name) {
    for (const auto &family : families) {
        if (family.name == name) return &family;
    }
    return nullptr;
}

// Runs the families through the client library's text serializer, so the tests see the exact lines
// a scraper reads, with its escaping and its number format (2.0 is written as 2, 30.0 as 30).
std::string text(const std::vector<prometheus::MetricFamily> &families) {
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, families);
    return out.str();
}

// A unit whose last poll answered. `values` is set, which the withdrawal test undoes with reset(),
// and model and serial feed the unit's labels. lastReading is a fixed wall-clock point, so its
// series reads exactly 1800000000.
UnitStatus unitWithReadings(int address) {
    UnitStatus unit;
    unit.unit = address;
    unit.model = "VQX33-33";
    unit.serial = "SN123456";
    korvatep::units::UnitReading values;
    values.unit = address;
    // Measured and set voltage are both 12.5; only the measured value's line is asserted below.
    values.voltage = values.voltageSet = 12.5;
    values.current = 0.75;
    values.currentSet = 2.0;
    values.ovpSet = 30.0;
    values.outputOn = true;
    values.condition = 0x01 | 0x08;
    unit.values = values;
    unit.lastReading = WallClock::time_point(std::chrono::seconds(1'800'000'000));
    return unit;
}

const std::vector<std::string> readingFamilies = {
    "korvatep_measured_voltage_volts",   "korvatep_measured_current_amperes", "korvatep_voltage_setpoint_volts",
    "korvatep_current_setpoint_amperes", "korvatep_ovp_setpoint_volts",       "korvatep_output_on",
    "korvatep_regulation_mode",          "korvatep_protection_tripped"};

// One supply with its link up and one unit at address 2. Every series of the unit carries the
// resource, unit, model and serial labels in that order, while the link and the query counter
// carry the resource alone.
TEST(Exposition, AnsweringUnitHasEveryReadingWithItsLabels) {
    SupplyStatus supply;
    supply.resource = "TCPIP::127.0.0.1::5025::SOCKET";
    supply.linkUp = true;
    supply.queries = 41;
    supply.units = {unitWithReadings(2)};
    const auto families = metricFamilies({supply}, "1.0");

    const std::string serialized = text(families);
    const std::string labels =
        R"(resource="TCPIP::127.0.0.1::5025::SOCKET",unit="2",model="VQX33-33",serial="SN123456")";
    for (const std::string &line : {
             "korvatep_measured_voltage_volts{" + labels + "} 12.5",
             "korvatep_measured_current_amperes{" + labels + "} 0.75",
             "korvatep_current_setpoint_amperes{" + labels + "} 2",
             "korvatep_ovp_setpoint_volts{" + labels + "} 30",
             "korvatep_output_on{" + labels + "} 1",
             "korvatep_regulation_mode{" + labels + ",mode=\"cv\"} 1",
             "korvatep_regulation_mode{" + labels + ",mode=\"cc\"} 0",
             "korvatep_protection_tripped{" + labels + ",protection=\"ovp\"} 1",
             "korvatep_protection_tripped{" + labels + ",protection=\"otp\"} 0",
             "korvatep_unit_up{" + labels + "} 1",
             "korvatep_last_reading_timestamp_seconds{" + labels + "} 1800000000",
             std::string("korvatep_queries_total{resource=\"TCPIP::127.0.0.1::5025::SOCKET\"} 41"),
             std::string("# TYPE korvatep_queries_total counter"),
             std::string("korvatep_link_up{resource=\"TCPIP::127.0.0.1::5025::SOCKET\"} 1"),
         }) {
        // The appended newline pins the end of the value, so an expected value of 1 cannot match a
        // line whose value is 12.
        EXPECT_NE(serialized.find(line + "\n"), std::string::npos) << line << "\nin\n" << serialized;
    }
    // One unit gives the protection family five series, one per protection label value, though
    // only ovp and otp are checked by text above.
    EXPECT_EQ(find(families, "korvatep_protection_tripped")->metric.size(), 5u);
}

// A unit's readings are withdrawn in two ways: the link is down while the unit still holds values,
// or the link is up but the unit's values are cleared. Both keep the unit_up series, at 0, and the
// last reading's timestamp.
TEST(Exposition, ReadingsAreWithdrawnWhileTheUnitOrTheLinkIsDown) {
    SupplyStatus lost;
    lost.resource = "lost";
    lost.linkUp = false;  // a unit's last values are never served without a link
    lost.units = {unitWithReadings(1)};
    SupplyStatus silentUnit;
    silentUnit.resource = "silent unit";
    silentUnit.linkUp = true;
    silentUnit.units = {unitWithReadings(1)};
    silentUnit.units[0].values.reset();

    for (const SupplyStatus &supply : {lost, silentUnit}) {
        const auto families = metricFamilies({supply}, "1.0");
        for (const std::string &name : readingFamilies) EXPECT_EQ(find(families, name), nullptr) << name;
        ASSERT_NE(find(families, "korvatep_unit_up"), nullptr);
        EXPECT_EQ(find(families, "korvatep_unit_up")->metric[0].gauge.value, 0.0);
        // When the last readings arrived stays known.
        ASSERT_NE(find(families, "korvatep_last_reading_timestamp_seconds"), nullptr);
    }
}

// A supply with only its resource and a timeout count set, and no units. Just the build info, the
// link and the four counters remain, in this order, because the names are compared as a vector.
TEST(Exposition, SupplyNeverReachedHasItsLinkAndCountersOnly) {
    SupplyStatus never;
    never.resource = "ASRL/dev/ttyUSB0::INSTR";
    never.timeouts = 3;
    std::vector<std::string> names;
    for (const auto &family : metricFamilies({never}, "1.0")) names.push_back(family.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"korvatep_exporter_build_info", "korvatep_link_up", "korvatep_queries_total",
                                        "korvatep_timeouts_total", "korvatep_reconnects_total",
                                        "korvatep_malformed_replies_total"}));
}

// labelText trims surrounding spaces and line ends and passes quotes, backslashes and valid
// multi-byte text through. It turns each control byte, and each byte of an invalid or cut
// sequence, into one fixed replacement sequence: the two-byte overlong form gives two and the
// three-byte surrogate gives three.
TEST(Exposition, InstrumentTextsBecomeValidLabelValues) {
    struct Case {
        std::string from, to;
    };
    const Case cases[] = {
        {"  VQX33-33\r\n", "VQX33-33"},
        {"A\"B\\C", "A\"B\\C"},  // escaped by the text format, not here
        {"line\nbreak",
         "line\xEF\xBF\xBD"
         "break"},
        {std::string("nul\0byte", 8),
         "nul\xEF\xBF\xBD"
         "byte"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"latin1 caf\xE9", "latin1 caf\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x7F", "\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(labelText(c.from), c.to) << c.from;

    SupplyStatus supply;
    supply.resource = "r";
    supply.linkUp = true;
    supply.units = {unitWithReadings(1)};
    // labelText replaces this newline, so it is no longer a line break, and the serializer escapes
    // the quote and the backslash. The search below therefore stops before the closing quote,
    // where the replacement bytes sit.
    supply.units[0].serial = "S\"N\\1\n";
    const std::string serialized = text(metricFamilies({supply}, "1.0"));
    EXPECT_NE(serialized.find(R"(serial="S\"N\\1")"), std::string::npos) << serialized;
}

}  // namespace
