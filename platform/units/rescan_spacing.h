// Rescans of a chain kept apart. A scan addresses every empty address, and
// each leaves "Hardware missing" in the chain's one error queue until the
// scan reads it back: another program's error check in that moment reads
// it as its own. So a rescan asked for within kMinimum of the last scan
// waits until kMinimum has passed, and the requests made meanwhile make one
// scan. The caller passes the times in.
#ifndef KORVATEP_UNITS_RESCAN_SPACING_H
#define KORVATEP_UNITS_RESCAN_SPACING_H

#include <chrono>
#include <optional>

namespace korvatep::units {

class RescanSpacing {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kMinimum = std::chrono::seconds(10);

    void request() { requested_ = true; }
    bool requested() const { return requested_; }
    // When the requested rescan may start; nullopt while none is requested.
    std::optional<Clock::time_point> dueAt() const {
        if (!requested_) return std::nullopt;
        return lastScan_ ? *lastScan_ + kMinimum : Clock::time_point{};
    }
    bool due(Clock::time_point now) const { return requested_ && now >= *dueAt(); }
    // A scan started at `now`, asked for or not (the first one, after a
    // reconnect): it answers every request made so far.
    void scanned(Clock::time_point now) {
        lastScan_ = now;
        requested_ = false;
    }
    std::optional<Clock::time_point> lastScan() const { return lastScan_; }

private:
    bool requested_ = false;
    std::optional<Clock::time_point> lastScan_;
};

}  // namespace korvatep::units

#endif
