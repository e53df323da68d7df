// What the exporter knows of each supply and its units: the state the
// pollers publish and the scrapes read.
#ifndef KORVATEP_EXPORTER_SUPPLY_STATUS_H
#define KORVATEP_EXPORTER_SUPPLY_STATUS_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "unit_reading.h"

namespace exporter {

using WallClock = std::chrono::system_clock;

struct UnitStatus {
    int unit = 1;
    std::string model;  // from the unit's identification, as it sent it
    std::string serial;
    // The last poll's readings; empty while the unit or the link does not
    // answer, so that nothing old is served as if it were fresh.
    std::optional<korvatep::units::UnitReading> values;
    std::optional<WallClock::time_point> lastReading;  // of the last readings that arrived
};

struct SupplyStatus {
    std::string resource;
    bool linkUp = false;
    std::optional<WallClock::time_point> lastPoll;
    // The real time between the ends of the last two polls: the interval,
    // or longer when a poll takes longer than it (a slow link, a long
    // chain), so what is served says how fresh the readings really are.
    std::optional<std::chrono::duration<double>> pollInterval;
    std::uint64_t queries = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t reconnects = 0;
    std::uint64_t malformedReplies = 0;  // readings refused: the reply was not a number
    std::vector<UnitStatus> units;
};

// The latest status of every supply. Each poller writes its own entry;
// scrapes take a copy. Both hold the lock only to copy.
class SupplyStatusBoard {
public:
    explicit SupplyStatusBoard(const std::vector<std::string> &resources) {
        for (const std::string &resource : resources) {
            supplies_.emplace_back();
            supplies_.back().resource = resource;
        }
    }

    void publish(std::size_t supply, const SupplyStatus &status) {
        std::lock_guard lock(mutex_);
        supplies_.at(supply) = status;
        ++generation_;
    }

    // Counts the publications: while it stands still, so does every snapshot.
    std::uint64_t generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }

    std::vector<SupplyStatus> snapshot() const {
        std::lock_guard lock(mutex_);
        return supplies_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SupplyStatus> supplies_;
    std::uint64_t generation_ = 0;
};

}  // namespace exporter

#endif
