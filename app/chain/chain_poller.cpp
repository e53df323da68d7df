#include "chain_poller.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "chain_queries.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "read_unit.h"

namespace chain_view {

namespace {

using Clock = ChainPoller::Clock;

// A unit's refresh tells an absent unit by the queue after an empty reply.
constexpr korvatep::units::UnitQueries kRefreshQueries{false, korvatep::units::MissingCheck::AfterEmptyReply};
// One gateway call probes or refreshes as many units as fit in this time
// (at least one), so a fast link refreshes a whole round in one call and a
// slow one never holds the addressed unit's controls for longer than one
// unit's exchanges past it.
constexpr Clock::duration kCallBudget = std::chrono::milliseconds(20);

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
    if (!scanning()) rescans_.request();
}

void ChainPoller::beginScan() {
    phase_ = Phase::Draining;
    nextAddress_ = kFirstAddress;
    found_.clear();
    roundStartedAt_.reset();
    roundInterval_.reset();
}

void ChainPoller::reset() { *this = ChainPoller(); }

UnitRow *ChainPoller::row(int address) {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [address](const UnitRow &each) { return each.reading.unit == address; });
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
    return interfaceSel == 0 || linkState == LinkState::Lost || linkState == LinkState::Locked || backOff_.holds(now);
}

void ChainPoller::markRowsUnreachable() {
    const korvatep::units::LinkState link = readingLinkOfPanel();
    if (link == korvatep::units::LinkState::Ok) return;
    for (UnitRow &each : rows_) {
        if (each.reading.link == korvatep::units::LinkState::Missing) continue;
        each.reading.link = link;
        each.reading.forgetValues();
    }
}

void ChainPoller::afterCall(Clock::time_point now) {
    if (gateway::lastCallWasSilent()) {
        backOff_.silent(now);
    } else if (linkState == LinkState::Connected) {
        backOff_.answered();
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
    if (phase_ == Phase::Refreshing && rescans_.due(now)) beginScan();
    if (phase_ == Phase::Draining) {
        ViStatus status = 0;
        const auto entries = onInstrumentThread(
            korvatep::units::ErrorQueue{},
            [](ViSession session, korvatep::units::ErrorQueue &queue) {
                queue = korvatep::units::readErrorQueue(session);
                return queue.status;
            },
            status);
        afterCall(now);
        if (!entries || status < 0) return Step::Nothing;  // tried again at the next step
        keepOperatorErrors(entries->entries);
        rescans_.scanned(now);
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
    struct Probes {
        std::vector<std::optional<FoundUnit>> units;  // from nextAddress_ on
        std::vector<QueueEntry> others;
    };
    const int first = nextAddress_;
    ViStatus status = 0;
    const auto probes = onInstrumentThread(
        Probes{},
        [first](ViSession session, Probes &result) {
            const Clock::time_point until = Clock::now() + kCallBudget;
            ViStatus last = VI_SUCCESS;
            for (int address = first; address <= kLastAddress && (address == first || Clock::now() < until);
                 ++address) {
                std::optional<FoundUnit> unit;
                last = probeAddress(session, address, unit, result.others);
                if (last < 0) break;  // this address again at the next step
                result.units.push_back(std::move(unit));
            }
            return last;
        },
        status);
    afterCall(Clock::now());
    if (!probes) return Step::Nothing;
    keepOperatorErrors(probes->others);
    for (const auto &unit : probes->units) {
        const int address = nextAddress_++;
        if (!unit) continue;
        UnitRow found;
        found.reading.unit = address;
        found.model = unit->identity.model;
        found.serial = unit->identity.serial;
        found.ratedVolt = unit->ratedVolt;
        found.ratedCurr = unit->ratedCurr;
        // What the previous rows knew of a unit still there stays until it is refreshed.
        if (const UnitRow *known = row(address); known && known->model == found.model && known->serial == found.serial)
            found = *known;
        found_.push_back(found);
    }
    if (nextAddress_ <= kLastAddress) return probes->units.empty() ? Step::Nothing : Step::Probed;
    rows_ = std::move(found_);
    found_.clear();
    phase_ = Phase::Refreshing;
    nextRow_ = 0;
    roundDueAt_ = Clock::time_point{};
    return Step::ScanFinished;
}

Step ChainPoller::refreshNext(Clock::time_point now) {
    if (nextRow_ == 0 && now < roundDueAt_) return Step::Nothing;
    if (nextRow_ == 0) {
        roundDueAt_ = now + kRoundPeriod;
        if (roundStartedAt_) roundInterval_ = now - *roundStartedAt_;
        roundStartedAt_ = now;
    }
    struct Refresh {
        std::vector<int> addresses;  // to refresh, in turn, as far as the call's time allows
        std::vector<korvatep::units::UnitReading> readings;
        std::vector<QueueEntry> others;
    };
    Refresh start;
    // A unit known missing is not polled; a rescan looks for it again.
    for (std::size_t i = nextRow_; i < rows_.size(); ++i) {
        if (rows_[i].reading.link != korvatep::units::LinkState::Missing)
            start.addresses.push_back(rows_[i].reading.unit);
    }
    if (start.addresses.empty()) {
        nextRow_ = 0;
        return Step::RoundFinished;
    }
    ViStatus status = 0;
    const auto refresh = onInstrumentThread(
        std::move(start),
        [](ViSession session, Refresh &result) {
            const Clock::time_point until = Clock::now() + kCallBudget;
            ViStatus last = VI_SUCCESS;
            for (const int unit : result.addresses) {
                if (!result.readings.empty() && Clock::now() >= until) break;
                korvatep::units::UnitRead read = korvatep::units::readUnit(session, unit, kRefreshQueries);
                last = read.status;
                result.others.insert(result.others.end(), read.otherErrors.begin(), read.otherErrors.end());
                result.readings.push_back(std::move(read.reading));
                // The link failed: the rest waits.
                if (last < 0 && result.readings.back().link != korvatep::units::LinkState::Missing) break;
            }
            return last;
        },
        status);
    std::size_t lastIndex = nextRow_;
    if (refresh) {
        keepOperatorErrors(refresh->others);
        for (const korvatep::units::UnitReading &reading : refresh->readings) {
            UnitRow *target = row(reading.unit);
            if (!target) continue;
            target->reading = reading;
            // Short of a missing unit, how the link stands is the panel's to
            // say after the call (markRowsUnreachable).
            if (reading.link != korvatep::units::LinkState::Missing)
                target->reading.link = korvatep::units::LinkState::Ok;
            lastIndex = static_cast<std::size_t>(target - rows_.data());
        }
    }
    afterCall(now);
    nextRow_ = refresh && !refresh->readings.empty() ? lastIndex + 1 : nextRow_ + 1;
    if (nextRow_ < rows_.size()) return Step::Refreshed;
    nextRow_ = 0;
    return Step::RoundFinished;
}

}  // namespace chain_view
