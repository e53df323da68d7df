/*
 * Owns one chain's units by address, the error queue they share, the refusal faults set for
 * testing and the clock that drives them. The constructor pairs each rating with its stored
 * settings or the model's defaults, then runs update once so units start at the clock's present
 * time. report sends an error both to the queue and to a unit's standard event register, and
 * refuses reads what refuseSetting adds.
 */
#include "chain.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

Chain::Chain(const std::vector<UnitRating> &units, Clock clock, std::string calibrationCode,
             const std::map<int, StoredSettings> &stored)
    : clock_(std::move(clock)), calibrationCode_(std::move(calibrationCode)) {
    for (const UnitRating &rating : units) {
        const auto found = stored.find(rating.address);
        // try_emplace keeps the first rating given for an address; a later rating with the same
        // address is dropped.
        units_.try_emplace(rating.address, rating,
                           found != stored.end() ? found->second : StoredSettings::defaultsFor(rating));
    }
    update();
}

Unit *Chain::unit(int address) {
    const auto found = units_.find(address);
    return found == units_.end() ? nullptr : &found->second;
}

void Chain::report(ScpiError error, int address) {
    if (error == ScpiError::None) return;
    errors_.push(error);
    Unit *target = unit(address);
    // An address with no unit falls back to the lowest address present; with no units at all the
    // error is only queued.
    if (!target && !units_.empty()) target = &units_.begin()->second;
    if (target) target->addStandardEvents(standardEventBitFor(error));
}

void Chain::refuseSetting(int address, const CommandRow *row, std::optional<std::string> parameters) {
    refused_.emplace(address, Refusal{row, std::move(parameters)});
}

bool Chain::refuses(int address, const CommandRow &row, const std::string &parameters) const {
    const auto sameText = [](const std::string &a, const std::string &b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    };
    const auto [first, last] = refused_.equal_range(address);
    return std::any_of(first, last, [&](const auto &entry) {
        const Refusal &refusal = entry.second;
        // Rows are compared by identity, and a refusal with no parameters matches any parameter
        // text.
        return refusal.row == &row && (!refusal.parameters || sameText(*refusal.parameters, parameters));
    });
}

void Chain::update() {
    const double now = clock_();
    for (auto &[address, unit] : units_) unit.update(now);
}

std::optional<double> Chain::secondsUntilUpdateDue() const {
    std::optional<double> due;
    for (const auto &[address, unit] : units_) {
        // value_or lets the first due time seed the minimum; units with nothing pending are
        // skipped.
        if (const auto at = unit.updateDueAt()) due = std::min(due.value_or(*at), *at);
    }
    if (!due) return std::nullopt;
    // An overdue update gives 0, not a negative wait: due at 10.0 s with the clock at 10.3 s gives
    // 0.
    return std::max(0.0, *due - clock_());
}

std::vector<UnitRating> defaultUnits() {
    return {
        UnitRating{1, 33.0, 33.0, defaultSerial(1), defaultLoadOhms(33.0, 33.0)},
        UnitRating{2, 8.0, 125.0, defaultSerial(2), defaultLoadOhms(8.0, 125.0)},
    };
}

// 33 V / 33 A gives 2 ohms; 8 V / 125 A gives 0.128 ohms.
double defaultLoadOhms(double ratedVolt, double ratedCurr) { return 2.0 * ratedVolt / ratedCurr; }

std::string defaultSerial(int address) {
    if (address == 1) return "SN123456";
    if (address == 2) return "SN987654";
    char serial[16];
    // Address 3 gives 100000 + 3333, so SN103333.
    std::snprintf(serial, sizeof serial, "SN%06d", 100000 + address * 1111);
    return serial;
}

}  // namespace sim
