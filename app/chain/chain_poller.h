// Finding the units of the chain and keeping their rows live. Each step is
// at most one call through the instrument gateway, which probes addresses
// or refreshes units one after another for at most 20 ms (and at least one),
// so the addressed unit's controls and the measurement rotation are never
// held for longer than that and one unit's few queries; the panel's timer
// makes the steps.
//
// A scan reads the error queue first and keeps what the operator had
// queued (the panel shows it on the status line), probes every address,
// and drops the "Hardware missing" entries its own probes leave. Scans
// start at least RescanSpacing::kMinimum apart: a rescan asked for sooner
// waits, and the requests meanwhile make one scan. A refresh round reads
// every present unit in turn; rounds start at most once a second. A unit
// found missing is not addressed again until a scan. While the link is lost or does not answer nothing is sent, every
// row says so, and a silent link backs off as the measurement rotation does.
#ifndef QARNEL_CHAIN_CHAIN_POLLER_H
#define QARNEL_CHAIN_CHAIN_POLLER_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "back_off.h"
#include "chain_rows.h"
#include "chain_scan.h"
#include "rescan_spacing.h"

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
};

class ChainPoller {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kRoundPeriod = std::chrono::seconds(1);

    // Finds the units afresh, beginning with the step at which the spacing
    // of scans allows it (a scan under way already does).
    void rescan();
    bool scanning() const { return phase_ != Phase::Refreshing; }
    // When the rescan asked for starts; nullopt when none is waiting.
    std::optional<Clock::time_point> rescanDueAt() const { return scanning() ? std::nullopt : rescans_.dueAt(); }
    // The address the scan probes next (1 to 31, 32 once all are probed).
    int nextAddress() const { return nextAddress_; }

    // At most one exchange with the instrument.
    Step step(Clock::time_point now);
    // Completes a scan under way at once, address by address (an action
    // that needs every unit); stops early while nothing can be sent.
    void finishScan();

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

    void beginScan();
    Step probeNext();
    Step refreshNext(Clock::time_point now);
    // Sets every row to the link as the panel has it, after a failed call or while held.
    void markRowsUnreachable();
    bool linkHeld(Clock::time_point now) const;
    void afterCall(Clock::time_point now);
    void keepOperatorErrors(const std::vector<QueueEntry> &entries);

    Phase phase_ = Phase::Draining;
    int nextAddress_ = kFirstAddress;
    std::vector<UnitRow> rows_;
    std::vector<UnitRow> found_;  // the scan's units, until it finishes
    std::size_t nextRow_ = 0;
    Clock::time_point roundDueAt_{};
    std::optional<Clock::time_point> roundStartedAt_;
    std::optional<Clock::duration> roundInterval_;
    korvatep::units::BackOff backOff_;
    korvatep::units::RescanSpacing rescans_;
    std::vector<QueueEntry> operatorErrors_;
};

}  // namespace chain_view

#endif
