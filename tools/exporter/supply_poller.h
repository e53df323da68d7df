// One supply polled on a thread of its own: opens its session without a
// reset, finds or takes its units, reads each unit's measured values every
// poll and its settings every few polls (they change only by a command or a
// trip), and publishes what it read; a poll that takes longer than the
// interval is followed by the next at once; reopens the session, again without a reset, when
// the link is lost or the supply falls silent. Only queries are sent. What
// happens to the link and the units goes to the event log, each change once.
#ifndef KORVATEP_EXPORTER_SUPPLY_POLLER_H
#define KORVATEP_EXPORTER_SUPPLY_POLLER_H

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "KORVATEP.h"
#include "event_log.h"
#include "poll_schedule.h"
#include "rescan_spacing.h"
#include "settings_turns.h"
#include "supply_status.h"

namespace exporter {

struct PollerSettings {
    std::string resource;
    std::vector<int> units;  // empty: the units a scan finds
    std::chrono::milliseconds interval{1000};
    std::chrono::milliseconds timeout{2000};
};

class SupplyPoller {
public:
    // A unit's settings and identity are read every this many polls (its
    // measured values every poll).
    static constexpr std::size_t kRoundsPerSettingsRead = 10;

    // Starts polling at once; publishes as entry `index` of `board`.
    SupplyPoller(std::size_t index, PollerSettings settings, SupplyStatusBoard &board, events::EventLog &log);
    ~SupplyPoller();  // stops and waits for the query in progress
    SupplyPoller(const SupplyPoller &) = delete;
    SupplyPoller &operator=(const SupplyPoller &) = delete;

    // Scan the chain again (with a unit list: identify the listed units
    // again) at once, or once RescanSpacing::kMinimum has passed since the
    // last scan.
    void requestRescan();
    // Ask the thread to end after the query in progress; returns at once.
    void requestStop();

private:
    struct TrackedUnit {
        UnitStatus status;
        // Absent at the last scan or gone since: not addressed until the
        // next scan.
        bool missing = false;
    };

    void run(std::stop_token stop);
    bool waitUntil(std::stop_token stop, SteadyClock::time_point deadline);
    void takeRescanRequest();
    bool rescanDue(SteadyClock::time_point now);
    void connect();
    void disconnect(ViStatus failure);
    void findUnits();
    void pollUnits(const std::stop_token &stop);
    void withdrawReadings();
    void publish();
    void noteLink(bool up, ViStatus failure);
    void noteUnit(TrackedUnit &tracked, bool missing);
    void noteMalformed(int unit, ViStatus status);

    const std::size_t index_;
    const PollerSettings settings_;
    const PollSchedule schedule_;
    SupplyStatusBoard &board_;
    events::EventLog &log_;

    // Touched only by the polling thread.
    ViSession session_ = VI_NULL;
    bool everOpened_ = false;
    int failedAttempts_ = 0;
    std::optional<SteadyClock::time_point> lastPollEnded_;
    SupplyStatus status_;
    std::vector<TrackedUnit> units_;
    korvatep::units::SettingsTurns settingsTurns_{kRoundsPerSettingsRead};
    korvatep::units::RescanSpacing rescans_;
    std::optional<bool> linkLogged_;  // the link state last logged
    // Malformed replies are logged at most once a minute, with how many
    // came since.
    std::optional<SteadyClock::time_point> malformedLogged_;
    std::uint64_t malformedSince_ = 0;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool rescan_ = false;
    std::jthread thread_;  // last: starts once everything above exists
};

}  // namespace exporter

#endif
