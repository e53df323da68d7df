// Finding the units of the chain and keeping their rows live, at the pace
// of the link. Each step is at most one call through the instrument
// gateway, which probes addresses or reads units one after another until
// the time the panel gives it (before the measurement rotation's next
// reading, so the rotation keeps its turns; never more than a moment, so
// the addressed unit's controls are not held), as far as the link's pace
// so far tells; the panel's timer makes the next step as soon as there is
// work and room.
//
// A scan reads the error queue first and keeps what the operator had
// queued (the panel shows it on the status line), probes every address,
// and drops the "Hardware missing" entries its own probes leave. Scans
// start at least RescanSpacing::kMinimum apart: a rescan asked for sooner
// waits, and the requests meanwhile make one scan. A round reads every
// present unit's measured values; their settings (setpoints, output,
// protection condition) change only by a command or a trip, so they are
// read every few rounds in turns, every round for the addressed unit (the
// panel's commands go to it), and at once when not known; a setting not
// read keeps its last proven value. While the measurement rotation polls,
// the addressed unit's row is its reading instead. Rounds start at most
// once a second, and only once the last has ended, so at most one round is
// ever queued. A unit found missing is not addressed again until a scan.
// While the link is lost or does not answer nothing is sent, every
// row says so, and a silent link backs off as the measurement rotation does.
#ifndef QARNEL_CHAIN_CHAIN_POLLER_H
#define QARNEL_CHAIN_CHAIN_POLLER_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "back_off.h"
#include "chain_rows.h"
#include "chain_scan.h"
#include "read_unit.h"
#include "rescan_spacing.h"
#include "settings_turns.h"

namespace chain_view {

inline constexpr int kFirstAddress = korvatep::units::firstAddress;
inline constexpr int kLastAddress = korvatep::units::lastAddress;

using QueueEntry = korvatep::units::ErrorEntry;

// What a step did, for the panel to show.
enum class Step {
    Nothing,        // nothing was due, or nothing could be sent
    Probed,         // addresses of a scan
    ScanFinished,   // the last address; the rows are the units found
    Refreshed,      // units' rows, not yet the round's last
    RoundFinished,  // every row has been refreshed (or marked unreachable) once more
    NoRoom,         // the next read would not end in the time given: nothing sent
};

class ChainPoller {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kRoundPeriod = std::chrono::seconds(1);
    // The longest a step's call may hold the panel's session: below the
    // moment after which the panel shows that it waits for the instrument.
    static constexpr Clock::duration kCallBudget = std::chrono::milliseconds(80);
    static constexpr std::size_t kRoundsPerSettingsRead = 4;

    // Finds the units afresh, beginning with the step at which the spacing
    // of scans allows it (a scan under way already does).
    void rescan();
    bool scanning() const { return phase_ != Phase::Refreshing; }
    // When the rescan asked for starts; nullopt when none is waiting.
    std::optional<Clock::time_point> rescanDueAt() const { return scanning() ? std::nullopt : rescans_.dueAt(); }
    // The address the scan probes next (1 to 31, 32 once all are probed).
    int nextAddress() const { return nextAddress_; }

    // At most one exchange with the instrument, whose reads end by `until`
    // as far as the link's pace so far tells (a read goes anyway when
    // `until` is a whole call budget away, or when it found no room three
    // times in a row: a link too slow for any room).
    Step step(Clock::time_point now, Clock::time_point until);
    // When the next step has work: at once within a scan or a round, when
    // the next round is due, or a moment later while nothing can be sent.
    Clock::time_point nextStepAt(Clock::time_point now) const;
    // The measurement rotation's reading of the addressed unit, which a
    // round leaves to it while it polls.
    void takeRotationReading(const korvatep::units::UnitReading &reading);
    // Completes a scan under way at once, address by address (an action
    // that needs every unit); stops early while nothing can be sent.
    void finishScan();
    // The reads of the round under way not yet made: never more than one
    // round's.
    std::size_t readsLeft() const { return round_.size() - nextRead_; }

    // The real time between the starts of the last two rounds: a second,
    // or longer when a round takes longer (a slow link, a long chain).
    std::optional<Clock::duration> roundInterval() const { return roundInterval_; }

    std::vector<UnitRow> &rows() { return rows_; }
    const std::vector<UnitRow> &rows() const { return rows_; }
    UnitRow *row(int address);

    // Error-queue entries that belong to the operator: queued before a
    // scan, or left by a unit beside the scan's "Hardware missing".
    std::vector<QueueEntry> takeOperatorErrors();

    // Back to nothing known (a fresh run).
    void reset();

private:
    enum class Phase { Draining, Probing, Refreshing };

    struct Read {
        int unit;
        korvatep::units::UnitQueries what;
    };

    void beginScan();
    Step probeNext(Clock::time_point now, Clock::time_point until);
    Step refreshNext(Clock::time_point now, Clock::time_point until);
    void planRound();
    // Whether `queries` more end by `until` at the pace learnt so far, or
    // go anyway (a step at `now` given its whole budget, or a third try).
    bool fits(int queries, Clock::time_point now, Clock::time_point until);
    void learnPace(Clock::duration took, std::uint64_t queries);
    // Sets every row to the link as the panel has it, after a failed call or while held.
    void markRowsUnreachable();
    bool linkHeld(Clock::time_point now) const;
    void afterCall(Clock::time_point now);
    void keepOperatorErrors(const std::vector<QueueEntry> &entries);

    Phase phase_ = Phase::Draining;
    int nextAddress_ = kFirstAddress;
    std::vector<UnitRow> rows_;
    std::vector<UnitRow> found_;  // the scan's units, until it finishes
    std::vector<Read> round_;  // the reads of the round under way
    std::size_t nextRead_ = 0;
    korvatep::units::SettingsTurns settingsTurns_{kRoundsPerSettingsRead};
    Clock::duration perQuery_{};  // the link's time a query, from the calls so far
    int roomless_ = 0;            // steps in a row that found no room
    Clock::time_point idleUntil_{};  // after a step that could send nothing
    Clock::time_point roundDueAt_{};
    std::optional<Clock::time_point> roundStartedAt_;
    std::optional<Clock::duration> roundInterval_;
    korvatep::units::BackOff backOff_;
    korvatep::units::RescanSpacing rescans_;
    std::vector<QueueEntry> operatorErrors_;
};

}  // namespace chain_view

#endif
