/*
 * Builds Prometheus metric families from a snapshot of the supplies' status. Tables of member
 * pointers drive one family per counter or reading field, and tables of condition bits give one
 * labelled 0/1 series per regulation mode and per protection. metricFamilies first creates every
 * family empty, then walks each supply and its units to add series, and finally keeps only the
 * families that got at least one series, in a fixed order. labelText turns instrument text into
 * valid UTF-8 for label values, checking one sequence at a time with validSequence.
 */
#include "exposition.h"

#include "register_words.h"

namespace exporter {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Fractional seconds since WallClock's epoch, as timestamp gauges hold them.
double seconds(WallClock::time_point time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

MetricFamily family(std::string name, std::string help, MetricType type) {
    return MetricFamily{std::move(name), std::move(help), type, {}};
}

// The value goes into the counter field for Counter families and into the gauge field for every
// other type. This file only makes Counter and Gauge families.
void add(MetricFamily &into, Labels labels, double value) {
    ClientMetric metric;
    metric.label = std::move(labels);
    (into.type == MetricType::Counter ? metric.counter.value : metric.gauge.value) = value;
    into.metric.push_back(std::move(metric));
}

// Takes the labels by value, so the caller's unit labels stay unchanged for the next bit.
Labels with(Labels labels, std::string name, std::string value) {
    labels.push_back({std::move(name), std::move(value)});
    return labels;
}

// The member pointer lets one loop read every counter. Entry i of supplyCounters feeds counters[i]
// in metricFamilies.
struct SupplyCounter {
    const char *name;
    const char *help;
    std::uint64_t SupplyStatus::*field;
};

constexpr SupplyCounter supplyCounters[] = {
    {"korvatep_queries_total", "Queries sent to the supply.", &SupplyStatus::queries},
    {"korvatep_timeouts_total", "Queries the supply left unanswered until the time-out.", &SupplyStatus::timeouts},
    {"korvatep_reconnects_total", "Sessions opened again after the link was lost or silent.",
     &SupplyStatus::reconnects},
    {"korvatep_malformed_replies_total",
     "Readings whose reply was not a number; the unit's readings of that poll are withdrawn.",
     &SupplyStatus::malformedReplies},
};

// An absent optional reading leaves out only that gauge's series for the unit.
struct UnitGauge {
    const char *name;
    const char *help;
    std::optional<double> korvatep::units::UnitReading::*field;
};

constexpr UnitGauge unitGauges[] = {
    {"korvatep_measured_voltage_volts", "Measured output voltage.", &korvatep::units::UnitReading::voltage},
    {"korvatep_measured_current_amperes", "Measured output current.", &korvatep::units::UnitReading::current},
    {"korvatep_voltage_setpoint_volts", "Output voltage setpoint.", &korvatep::units::UnitReading::voltageSet},
    {"korvatep_current_setpoint_amperes", "Output current setpoint.", &korvatep::units::UnitReading::currentSet},
    {"korvatep_ovp_setpoint_volts", "Over-voltage protection setpoint.", &korvatep::units::UnitReading::ovpSet},
};

struct ConditionBit {
    unsigned mask;
    const char *value;
};

// Each listed bit gets a series on every poll where the condition is known, valued 0 or 1, so a
// mode or protection that clears shows 0 rather than disappearing.
constexpr ConditionBit regulationModes[] = {
    {readings::protectionBit::constantVoltage, "cv"},
    {readings::protectionBit::constantCurrent, "cc"},
};

constexpr ConditionBit protections[] = {
    {readings::protectionBit::overVoltage, "ovp"},           {readings::protectionBit::overTemperature, "otp"},
    {readings::protectionBit::foldback, "foldback"},         {readings::protectionBit::hardwareFault, "fault"},
    {readings::protectionBit::externalShutdown, "shutdown"},
};

// Length of the valid UTF-8 sequence at the start of `text`, 0 if none.
std::size_t validSequence(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned lowest = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, lowest = 0x10000;
    else
        return 0;
    // A sequence cut short by the end of the text counts as invalid.
    if (text.size() < length) return 0;
    unsigned code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogate values.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

// Only ASCII blanks are trimmed, and only at the two ends. Tabs or newlines inside the text become
// U+FFFD.
std::string labelText(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string clean;
    while (!text.empty()) {
        const std::size_t length = validSequence(text);
        const auto first = static_cast<unsigned char>(text.front());
        // A failed sequence costs just one byte: "\xE2\x82" becomes two U+FFFD, because the lead
        // fails as a truncated sequence and the lone continuation byte then fails as a lead.
        if (length == 0 || first < 0x20 || first == 0x7F) {
            clean += replacement;
            text.remove_prefix(1);
        } else {
            clean += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return clean;
}

std::vector<MetricFamily> metricFamilies(const std::vector<SupplyStatus> &supplies, const std::string &version) {
    MetricFamily buildInfo = family("korvatep_exporter_build_info", "The exporter's version.", MetricType::Gauge);
    add(buildInfo, {{"version", version}}, 1.0);

    MetricFamily linkUp =
        family("korvatep_link_up", "1 while the supply answers, 0 while it is silent or lost.", MetricType::Gauge);
    MetricFamily lastPoll =
        family("korvatep_last_poll_timestamp_seconds", "When the exporter last polled the supply.", MetricType::Gauge);
    MetricFamily pollInterval =
        family("korvatep_poll_interval_seconds",
               "The real time between the supply's last two polls: the interval, or longer when a poll takes longer.",
               MetricType::Gauge);
    std::vector<MetricFamily> counters;
    for (const SupplyCounter &counter : supplyCounters) {
        counters.push_back(family(counter.name, counter.help, MetricType::Counter));
    }
    MetricFamily unitUp =
        family("korvatep_unit_up", "1 while the unit answers its polls; its readings are served only then.",
               MetricType::Gauge);
    MetricFamily lastReading = family("korvatep_last_reading_timestamp_seconds",
                                      "When the unit's last complete readings arrived.", MetricType::Gauge);
    std::vector<MetricFamily> gauges;
    for (const UnitGauge &gauge : unitGauges) gauges.push_back(family(gauge.name, gauge.help, MetricType::Gauge));
    MetricFamily outputOn = family("korvatep_output_on", "1 while the unit's output is on.", MetricType::Gauge);
    MetricFamily mode =
        family("korvatep_regulation_mode",
               "1 for the mode the unit regulates in: constant voltage (cv) or current (cc).", MetricType::Gauge);
    MetricFamily tripped =
        family("korvatep_protection_tripped", "1 while the protection has tripped.", MetricType::Gauge);

    // The resource label is cleaned with labelText so that reply or resource bytes cannot break
    // the exposition text.
    for (const SupplyStatus &supply : supplies) {
        const Labels supplyLabels{{"resource", labelText(supply.resource)}};
        add(linkUp, supplyLabels, supply.linkUp ? 1.0 : 0.0);
        if (supply.lastPoll) add(lastPoll, supplyLabels, seconds(*supply.lastPoll));
        if (supply.pollInterval) add(pollInterval, supplyLabels, supply.pollInterval->count());
        // Counters are emitted even while the link is down, so their totals never vanish between
        // scrapes.
        for (std::size_t i = 0; i < std::size(supplyCounters); ++i) {
            add(counters[i], supplyLabels, static_cast<double>(supply.*supplyCounters[i].field));
        }
        for (const UnitStatus &unit : supply.units) {
            const Labels unitLabels = {{"resource", labelText(supply.resource)},
                                       {"unit", std::to_string(unit.unit)},
                                       {"model", labelText(unit.model)},
                                       {"serial", labelText(unit.serial)}};
            // Readings count only while the link is up and the unit has values. Example: with the
            // link lost, a unit that has older values gets unit_up 0 and no reading gauges, yet
            // its last-reading timestamp is still served.
            const bool fresh = supply.linkUp && unit.values.has_value();
            add(unitUp, unitLabels, fresh ? 1.0 : 0.0);
            if (unit.lastReading) add(lastReading, unitLabels, seconds(*unit.lastReading));
            if (!fresh) continue;
            const korvatep::units::UnitReading &values = *unit.values;
            for (std::size_t i = 0; i < std::size(unitGauges); ++i) {
                if (const auto value = values.*unitGauges[i].field) add(gauges[i], unitLabels, *value);
            }
            if (values.outputOn) add(outputOn, unitLabels, *values.outputOn ? 1.0 : 0.0);
            // Without a known condition word, the unit gets no mode or protection series at all.
            if (!values.condition) continue;
            for (const ConditionBit &bit : regulationModes) {
                add(mode, with(unitLabels, "mode", bit.value), (*values.condition & bit.mask) != 0 ? 1.0 : 0.0);
            }
            for (const ConditionBit &bit : protections) {
                add(tripped, with(unitLabels, "protection", bit.value),
                    (*values.condition & bit.mask) != 0 ? 1.0 : 0.0);
            }
        }
    }

    std::vector<MetricFamily> families;
    // Empty families are dropped. For example, with no supplies only build_info remains, and
    // before the first poll there is no last-poll family.
    const auto keep = [&families](MetricFamily &&f) {
        if (!f.metric.empty()) families.push_back(std::move(f));
    };
    keep(std::move(buildInfo));
    keep(std::move(linkUp));
    keep(std::move(lastPoll));
    keep(std::move(pollInterval));
    for (MetricFamily &counter : counters) keep(std::move(counter));
    keep(std::move(unitUp));
    keep(std::move(lastReading));
    for (MetricFamily &gauge : gauges) keep(std::move(gauge));
    keep(std::move(outputOn));
    keep(std::move(mode));
    keep(std::move(tripped));
    return families;
}

}  // namespace exporter
