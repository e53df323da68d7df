#include "chain_poller.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "chain_queries.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "qarnel.h"
#include "read_unit.h"
#include "unit_display.h"

namespace chain_view {

namespace {

using Clock = ChainPoller::Clock;
using UnitLink = korvatep::units::LinkState;
using korvatep::units::MissingCheck;
using korvatep::units::UnitQueries;

// A unit's reads tell an absent unit by the queue after an empty reply.
constexpr UnitQueries kMeasured{false, MissingCheck::AfterEmptyReply, true, false};
constexpr UnitQueries kSettings{false, MissingCheck::AfterEmptyReply, false, true};
// The queries of each: measured V and I; two setpoints, output, condition.
constexpr int kMeasuredQueries = 2;
constexpr int kSettingsQueries = 4;
// A probe: the identity, then the ratings or the queue.
constexpr int kProbeQueries = 2;
constexpr int kRoomlessLimit = 3;
// While nothing can be sent, the next look.
constexpr Clock::duration kIdlePause = std::chrono::milliseconds(100);

int queriesOf(UnitQueries what) { return (what.measured ? kMeasuredQueries : 0) + (what.settings ? kSettingsQueries : 0); }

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

// Whether `queries` more, at `perQuery` each with one to spare, end by `until`.
bool fitsBy(int queries, Clock::duration perQuery, Clock::time_point until) {
    return Clock::now() + (queries + 1) * perQuery <= until;
}

}  // namespace

void ChainPoller::rescan() {
    if (!scanning()) rescans_.request();
}

void ChainPoller::beginScan() {
    phase_ = Phase::Draining;
    nextAddress_ = kFirstAddress;
    found_.clear();
    round_.clear();
    nextRead_ = 0;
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

bool ChainPoller::fits(int queries, Clock::time_point now, Clock::time_point until) {
    // A call given its whole budget gets no more room by waiting: it goes.
    if (fitsBy(queries, perQuery_, until) || until - now >= kCallBudget || ++roomless_ >= kRoomlessLimit) {
        roomless_ = 0;
        return true;
    }
    return false;
}

void ChainPoller::learnPace(Clock::duration took, std::uint64_t queries) {
    if (queries == 0) return;
    const Clock::duration sample = took / static_cast<Clock::rep>(queries);
    perQuery_ = perQuery_ == Clock::duration::zero() ? sample : (3 * perQuery_ + sample) / 4;
}

void ChainPoller::takeRotationReading(const korvatep::units::UnitReading &reading) {
    if (UnitRow *target = row(reading.unit); target && !scanning()) target->reading = reading;
}

Clock::time_point ChainPoller::nextStepAt(Clock::time_point now) const {
    if (now < idleUntil_) return idleUntil_;
    if (phase_ != Phase::Refreshing || nextRead_ < round_.size()) return now;
    return std::max(now, roundDueAt_);
}

Step ChainPoller::step(Clock::time_point now, Clock::time_point until) {
    const auto idle = [&] {
        idleUntil_ = now + kIdlePause;
        return Step::Nothing;
    };
    if (gateway::busy()) return idle();
    if (linkHeld(now)) {
        markRowsUnreachable();
        // The rows go on being recorded as unreachable, once a round.
        if (phase_ != Phase::Refreshing || now < roundDueAt_) return idle();
        roundDueAt_ = now + kRoundPeriod;
        round_.clear();
        nextRead_ = 0;
        idleUntil_ = now + kIdlePause;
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
        if (!entries || status < 0) return idle();  // tried again at the next step
        keepOperatorErrors(entries->entries);
        rescans_.scanned(now);
        phase_ = Phase::Probing;
        return Step::Probed;
    }
    if (phase_ == Phase::Probing) return probeNext(now, until);
    return refreshNext(now, until);
}

void ChainPoller::finishScan() {
    while (scanning()) {
        const Clock::time_point now = Clock::now();
        if (step(now, now + kCallBudget) == Step::Nothing) return;
    }
}

Step ChainPoller::probeNext(Clock::time_point now, Clock::time_point until) {
    struct Probes {
        std::vector<std::optional<FoundUnit>> units;  // from nextAddress_ on
        std::vector<QueueEntry> others;
        Clock::duration took{};
    };
    if (!fits(kProbeQueries, now, until)) return Step::NoRoom;
    const int first = nextAddress_;
    const Clock::duration perQuery = perQuery_;
    ViStatus status = 0;
    const auto probes = onInstrumentThread(
        Probes{},
        [first, until, perQuery](ViSession session, Probes &result) {
            const Clock::time_point started = Clock::now();
            ViStatus last = VI_SUCCESS;
            for (int address = first;
                 address <= kLastAddress && (address == first || fitsBy(kProbeQueries, perQuery, until)); ++address) {
                std::optional<FoundUnit> unit;
                last = probeAddress(session, address, unit, result.others);
                if (last < 0) break;  // this address again at the next step
                result.units.push_back(std::move(unit));
            }
            result.took = Clock::now() - started;
            return last;
        },
        status);
    afterCall(Clock::now());
    if (!probes) return Step::Nothing;
    learnPace(probes->took, kProbeQueries * probes->units.size());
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
    round_.clear();
    nextRead_ = 0;
    roundDueAt_ = Clock::time_point{};
    return Step::ScanFinished;
}

void ChainPoller::planRound() {
    settingsTurns_.nextRound();
    round_.clear();
    nextRead_ = 0;
    const int addressed = addressedUnit();
    // The measurement rotation reads the addressed unit already: its row
    // takes the rotation's reading (takeRotationReading).
    const bool rotationReadsAddressed = nextRotationTurn().has_value();
    for (std::size_t position = 0; position < rows_.size(); ++position) {
        const korvatep::units::UnitReading &reading = rows_[position].reading;
        // A unit known missing is not polled; a rescan looks for it again.
        if (reading.link == UnitLink::Missing) continue;
        if (reading.unit == addressed && rotationReadsAddressed) continue;
        round_.push_back({reading.unit, kMeasured});
        if (!reading.voltageSet || reading.unit == addressed || settingsTurns_.due(position))
            round_.push_back({reading.unit, kSettings});
    }
}

Step ChainPoller::refreshNext(Clock::time_point now, Clock::time_point until) {
    if (nextRead_ >= round_.size()) {
        if (now < roundDueAt_) return Step::Nothing;
        roundDueAt_ = now + kRoundPeriod;
        if (roundStartedAt_) roundInterval_ = now - *roundStartedAt_;
        roundStartedAt_ = now;
        planRound();
        if (round_.empty()) return Step::RoundFinished;
    }
    // A unit found missing earlier in the round is not read again.
    while (nextRead_ < round_.size()) {
        const UnitRow *target = row(round_[nextRead_].unit);
        if (target && target->reading.link != UnitLink::Missing) break;
        ++nextRead_;
    }
    if (nextRead_ >= round_.size()) return Step::RoundFinished;
    if (!fits(queriesOf(round_[nextRead_].what), now, until)) return Step::NoRoom;
    struct Refresh {
        std::vector<Read> reads;  // in turn, as far as the call's time allows
        std::vector<korvatep::units::UnitReading> readings;
        std::vector<QueueEntry> others;
        std::uint64_t queries = 0;
        Clock::duration took{};
    };
    Refresh start;
    start.reads.assign(round_.begin() + static_cast<std::ptrdiff_t>(nextRead_), round_.end());
    const Clock::duration perQuery = perQuery_;
    ViStatus status = 0;
    const auto refresh = onInstrumentThread(
        std::move(start),
        [until, perQuery](ViSession session, Refresh &result) {
            const Clock::time_point started = Clock::now();
            ViStatus last = VI_SUCCESS;
            for (const Read &read : result.reads) {
                if (!result.readings.empty() && !fitsBy(queriesOf(read.what), perQuery, until)) break;
                korvatep::units::UnitRead unit = korvatep::units::readUnit(session, read.unit, read.what);
                last = unit.status;
                result.queries += unit.queries;
                result.others.insert(result.others.end(), unit.otherErrors.begin(), unit.otherErrors.end());
                result.readings.push_back(std::move(unit.reading));
                // The link failed: the rest waits.
                if (last < 0 && result.readings.back().link != UnitLink::Missing) break;
            }
            result.took = Clock::now() - started;
            return last;
        },
        status);
    std::size_t made = 1;  // a call that failed passes its first read
    if (refresh) {
        learnPace(refresh->took, refresh->queries);
        keepOperatorErrors(refresh->others);
        for (std::size_t i = 0; i < refresh->readings.size(); ++i) {
            korvatep::units::UnitReading reading = refresh->readings[i];
            UnitRow *target = row(reading.unit);
            if (!target) continue;
            // A value not read in this one keeps its last proven value.
            korvatep::units::keepUnasked(reading, target->reading, round_[nextRead_ + i].what);
            target->reading = reading;
            // Short of a missing unit, how the link stands is the panel's to
            // say after the call (markRowsUnreachable).
            if (reading.link != UnitLink::Missing) target->reading.link = UnitLink::Ok;
        }
        made = std::max<std::size_t>(made, refresh->readings.size());
    }
    afterCall(now);
    nextRead_ = std::min(round_.size(), nextRead_ + made);
    return nextRead_ < round_.size() ? Step::Refreshed : Step::RoundFinished;
}

}  // namespace chain_view
