#include "chain_poller.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "chain_queries.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"

namespace chain_view {

namespace {

using Clock = ChainPoller::Clock;

// As the measurement rotation: 1, 2, 4, 8, at most 16 s between tries
// while the instrument does not answer.
constexpr Clock::duration kFirstBackOff = std::chrono::seconds(1);
constexpr Clock::duration kLongestBackOff = std::chrono::seconds(16);

RowLink rowLinkOfPanel() {
    switch (linkState) {
    case LinkState::NotAnswering:
        return RowLink::NotAnswering;
    case LinkState::Lost:
        return RowLink::Lost;
    case LinkState::NoInstrument:
    case LinkState::Connected:
        break;
    }
    return RowLink::Ok;
}

// Runs `sequence` on the instrument's I/O thread as one gateway call. Its
// results travel in `result`, shared with the call, so that a call
// abandoned at Quit writes into its own copy only.
template <typename Result, typename Sequence>
std::optional<Result> onInstrumentThread(Result start, Sequence sequence, ViStatus &status) {
    auto result = std::make_shared<Result>(std::move(start));
    const ViSession session = instrSession;
    const gateway::Outcome outcome =
        gateway::run([result, session, sequence] { return sequence(session, *result); }, gateway::CallKind::Exchange);
    status = outcome.status;
    // A failure of the overview's own queries is shown in its rows, not on the status line.
    gateway::forgetCallFailure();
    if (!outcome.completed) return std::nullopt;
    return *result;
}

}  // namespace

void ChainPoller::rescan() {
    phase_ = Phase::Draining;
    nextAddress_ = kFirstAddress;
    found_.clear();
}

void ChainPoller::reset() {
    *this = ChainPoller();
}

UnitRow *ChainPoller::row(int address) {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [address](const UnitRow &each) { return each.address == address; });
    return found == rows_.end() ? nullptr : &*found;
}

std::vector<QueueEntry> ChainPoller::takeOperatorErrors() {
    std::vector<QueueEntry> entries;
    entries.swap(operatorErrors_);
    return entries;
}

void ChainPoller::keepOperatorErrors(const std::vector<QueueEntry> &entries) {
    operatorErrors_.insert(operatorErrors_.end(), entries.begin(), entries.end());
}

bool ChainPoller::linkHeld(Clock::time_point now) const {
    return interfaceSel == 0 || linkState == LinkState::Lost || now < resumeAt_;
}

void ChainPoller::markRowsUnreachable() {
    const RowLink link = rowLinkOfPanel();
    if (link == RowLink::Ok) return;
    for (UnitRow &each : rows_) {
        if (each.link == RowLink::Missing) continue;
        each.link = link;
        forgetValues(each);
    }
}

void ChainPoller::afterCall(Clock::time_point now) {
    if (gateway::lastCallWasSilent()) {
        backOff_ = backOff_ == Clock::duration::zero() ? kFirstBackOff : std::min(2 * backOff_, kLongestBackOff);
        resumeAt_ = now + backOff_;
    } else if (linkState == LinkState::Connected) {
        backOff_ = Clock::duration::zero();
    }
    markRowsUnreachable();
}

Step ChainPoller::step(Clock::time_point now) {
    if (gateway::busy()) return Step::Nothing;
    if (linkHeld(now)) {
        markRowsUnreachable();
        // The rows go on being recorded as unreachable, once a round.
        if (phase_ != Phase::Refreshing || now < roundDueAt_) return Step::Nothing;
        roundDueAt_ = now + kRoundPeriod;
        return Step::RoundFinished;
    }
    if (phase_ == Phase::Draining) {
        ViStatus status = 0;
        const auto entries = onInstrumentThread(
            korvatep::chain::ErrorQueue{},
            [](ViSession session, korvatep::chain::ErrorQueue &queue) {
                queue = korvatep::chain::readErrorQueue(session);
                return queue.status;
            },
            status);
        afterCall(now);
        if (!entries || status < 0) return Step::Nothing;  // tried again at the next step
        keepOperatorErrors(entries->entries);
        phase_ = Phase::Probing;
        return Step::Probed;
    }
    if (phase_ == Phase::Probing) return probeNext();
    return refreshNext(now);
}

void ChainPoller::finishScan() {
    while (scanning()) {
        if (step(Clock::now()) == Step::Nothing) return;
    }
}

Step ChainPoller::probeNext() {
    struct Probe {
        std::optional<korvatep::chain::UnitIdentity> unit;
        std::vector<QueueEntry> others;
    };
    const int address = nextAddress_;
    ViStatus status = 0;
    const auto probe = onInstrumentThread(
        Probe{},
        [address](ViSession session, Probe &result) {
            return probeAddress(session, address, result.unit, result.others);
        },
        status);
    afterCall(Clock::now());
    if (!probe || status < 0) return Step::Nothing;  // this address again at the next step
    keepOperatorErrors(probe->others);
    if (probe->unit) {
        UnitRow found;
        found.address = address;
        found.model = probe->unit->model;
        found.serial = probe->unit->serial;
        // What the previous rows knew of a unit still there stays until it is refreshed.
        if (const UnitRow *known = row(address); known && known->model == found.model && known->serial == found.serial)
            found = *known;
        found_.push_back(found);
    }
    if (++nextAddress_ <= kLastAddress) return Step::Probed;
    rows_ = std::move(found_);
    found_.clear();
    phase_ = Phase::Refreshing;
    nextRow_ = 0;
    roundDueAt_ = Clock::time_point{};
    return Step::ScanFinished;
}

Step ChainPoller::refreshNext(Clock::time_point now) {
    if (nextRow_ == 0 && now < roundDueAt_) return Step::Nothing;
    if (nextRow_ == 0) roundDueAt_ = now + kRoundPeriod;
    // A unit known missing is not polled; a rescan looks for it again.
    while (nextRow_ < rows_.size() && rows_[nextRow_].link == RowLink::Missing) ++nextRow_;
    if (nextRow_ >= rows_.size()) {
        nextRow_ = 0;
        return Step::RoundFinished;
    }
    struct Refresh {
        UnitRow row;
        bool missing = false;
        std::vector<QueueEntry> others;
    };
    Refresh start;
    start.row = rows_[nextRow_];
    forgetValues(start.row);
    ViStatus status = 0;
    const auto refresh = onInstrumentThread(
        std::move(start),
        [](ViSession session, Refresh &result) {
            return sampleUnit(session, result.row, result.missing, result.others);
        },
        status);
    if (refresh) {
        UnitRow &target = rows_[nextRow_];
        keepOperatorErrors(refresh->others);
        const bool addressed = target.addressed;
        target = refresh->row;
        target.addressed = addressed;
        target.link = refresh->missing ? RowLink::Missing : RowLink::Ok;
        if (refresh->missing) forgetValues(target);
    }
    afterCall(now);
    ++nextRow_;
    if (nextRow_ < rows_.size()) return Step::Refreshed;
    nextRow_ = 0;
    return Step::RoundFinished;
}

}  // namespace chain_view
