/*
 * Keeps readings as points in time order, each tagged with a trace, which is a run of readings of
 * one unit. A running sequence number, `frontSequence_` plus the index, groups points into fixed
 * blocks of `kBlockPoints`; each block's `BlockSummary` lets decimation skip whole blocks, and
 * boundaries stay put while old points are dropped. Regulation-mode changes and new trips are
 * noted as marks while appending. `trim` drops points by capacity and retention, and then drops
 * traces and marks older than the oldest point. `revision_` rises with every change.
 */
#include "trace_store.h"

#include <algorithm>
#include <cmath>

#include "register_words.h"

namespace chart {

namespace {

// The protection bits that say a protection has tripped (not the mode bits).
unsigned tripBitsOf(int condition) {
    // `noteMarks` returns before this on a negative condition, and `append` clamps the condition
    // to at most 255.
    return static_cast<unsigned>(condition) &
           ~(readings::protectionBit::constantVoltage | readings::protectionBit::constantCurrent) & 0xFFu;
}

// Only these two count, so a change that passes through any other mode text is not marked.
bool regulating(const std::string &mode) { return mode == "CV" || mode == "CC"; }

}  // namespace

korvatep::units::UnitReading StoredPoint::reading(int unit) const {
    korvatep::units::UnitReading result;
    result.unit = unit;
    result.time = timePointOf(time);
    result.voltage = readingValue(value(Quantity::Voltage));
    result.current = readingValue(value(Quantity::Current));
    result.voltageSet = readingValue(value(Quantity::VoltageSet));
    result.currentSet = readingValue(value(Quantity::CurrentSet));
    // An unread condition leaves `condition` and `outputOn` unset.
    if (condition >= 0) {
        result.condition = static_cast<unsigned>(condition);
        result.outputOn = outputOn;
    }
    result.link = static_cast<korvatep::units::LinkState>(link);
    return result;
}

void BlockSummary::add(const StoredPoint &point) {
    // The first point sets the trace and start time. `oneTrace` stays false once any point
    // differs.
    if (points == 0) {
        trace = point.trace;
        firstTime = point.time;
    }
    oneTrace = oneTrace && point.trace == trace;
    lastTime = point.time;
    for (std::size_t quantity = 0; quantity < kQuantityCount; ++quantity) {
        const double value = point.values[quantity];
        if (std::isnan(value)) continue;
        // While `available` is 0 the extremes are unset, so the first value takes both.
        if (available[quantity] == 0 || value < low[quantity].value) low[quantity] = {point.time, value};
        if (available[quantity] == 0 || value > high[quantity].value) high[quantity] = {point.time, value};
        ++available[quantity];
        sum[quantity] += value;
    }
    ++points;
}

// Capacity is at least 1.
TraceStore::TraceStore(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void TraceStore::setRetention(double seconds) {
    // A retention of zero or below turns off trimming by age.
    retention_ = seconds > 0.0 ? seconds : 0.0;
    trim();
    ++revision_;
}

const Trace *TraceStore::trace(std::uint32_t id) const {
    // Few traces are held, and ids rise along the deque.
    auto found = std::lower_bound(traces_.begin(), traces_.end(), id,
                                  [](const Trace &trace, std::uint32_t wanted) { return trace.id < wanted; });
    return found != traces_.end() && found->id == id ? &*found : nullptr;
}

int TraceStore::latestUnit() const { return traces_.empty() ? 0 : traces_.back().unit; }

void TraceStore::startTrace(int unit) {
    // Example: with two traces of unit 2 held, the new one is labelled "Unit 2 #3".
    const auto sameUnit =
        std::count_if(traces_.begin(), traces_.end(), [unit](const Trace &t) { return t.unit == unit; });
    Trace trace;
    trace.id = nextTraceId_++;
    trace.unit = unit;
    trace.label = "Unit " + std::to_string(unit);
    if (sameUnit > 0) trace.label += " #" + std::to_string(sameUnit + 1);
    traces_.push_back(std::move(trace));
    // Mode and trip history restart, so the new trace's first reading marks only trips that are
    // set.
    lastMode_.clear();
    lastTrips_ = 0;
    newTraceWanted_ = false;
}

// A change between constant voltage and constant current is marked where it
// is first seen, and so is every protection that newly trips.
void TraceStore::noteMarks(const StoredPoint &point) {
    if (point.condition < 0) return;
    const std::string mode = readings::regulationMode(static_cast<unsigned>(point.condition), point.outputOn);
    if (regulating(mode) && regulating(lastMode_) && mode != lastMode_) {
        marks_.push_back(
            {point.time, point.trace, mode == "CV" ? MarkKind::ConstantVoltage : MarkKind::ConstantCurrent, 0});
    }
    if (!mode.empty()) lastMode_ = mode;
    const unsigned trips = tripBitsOf(point.condition);
    if (trips & ~lastTrips_) marks_.push_back({point.time, point.trace, MarkKind::Trip, trips & ~lastTrips_});
    lastTrips_ = trips;
}

void TraceStore::append(const korvatep::units::UnitReading &reading) {
    // A new trace starts after `clear`, on the first reading, and on a change of unit.
    if (newTraceWanted_ || traces_.empty() || traces_.back().unit != reading.unit) startTrace(reading.unit);
    double time = secondsSinceEpoch(reading.time);
    // Times are kept non-decreasing, which the binary search and block time ranges rely on.
    if (!points_.empty()) time = std::max(time, points_.back().time);
    if (!hasOrigin_) {
        origin_ = time;
        hasOrigin_ = true;
    }
    StoredPoint point{time,
                      {pointValue(reading.voltage), pointValue(reading.current), pointValue(reading.voltageSet),
                       pointValue(reading.currentSet)},
                      traces_.back().id,
                      static_cast<std::int16_t>(reading.condition ? std::min(*reading.condition, 0xFFu) : -1),
                      reading.outputOn.value_or(false),
                      static_cast<std::uint8_t>(reading.link)};
    // Example: with `frontSequence_` 3 and 5 points held, the new point's sequence is 8.
    const std::uint64_t sequence = frontSequence_ + points_.size();
    points_.push_back(point);
    if (sequence % kBlockPoints == 0) {
        blocks_.emplace_back();
        blocks_.back().firstSequence = sequence;
    }
    blocks_.back().add(point);
    noteMarks(point);
    trim();
    ++revision_;
}

void TraceStore::clear() {
    // The next point starts a block.
    frontSequence_ = (frontSequence_ + points_.size() + kBlockPoints - 1) / kBlockPoints * kBlockPoints;
    points_.clear();
    blocks_.clear();
    traces_.clear();
    marks_.clear();
    newTraceWanted_ = true;
    hasOrigin_ = false;
    ++revision_;
}

// Drops the oldest points beyond the capacity or the retention, then the
// traces and marks no point refers to any more.
void TraceStore::dropOldest() {
    points_.pop_front();
    ++frontSequence_;
    // The front block is popped only once all of its sequences lie before the front. A block whose
    // first points are gone is never returned by `wholeBlockAt`.
    if (!blocks_.empty() && blocks_.front().firstSequence + kBlockPoints <= frontSequence_) blocks_.pop_front();
}

void TraceStore::trim() {
    while (points_.size() > capacity_) dropOldest();
    if (retention_ > 0.0 && !points_.empty()) {
        const double oldestKept = points_.back().time - retention_;
        while (!points_.empty() && points_.front().time < oldestKept) dropOldest();
    }
    if (points_.empty()) {
        // The newest trace stays, so that the next reading of its unit
        // continues it.
        while (traces_.size() > 1) traces_.pop_front();
        marks_.clear();
        return;
    }
    const StoredPoint &oldest = points_.front();
    while (!traces_.empty() && traces_.front().id < oldest.trace) traces_.pop_front();
    while (!marks_.empty() && marks_.front().time < oldest.time) marks_.pop_front();
}

const BlockSummary *TraceStore::wholeBlockAt(std::size_t index) const {
    // Example: if 3 points have been dropped, index 5 is sequence 8.
    const std::uint64_t sequence = frontSequence_ + index;
    if (sequence % kBlockPoints != 0 || blocks_.empty()) return nullptr;
    // Blocks are contiguous from the front block, so the offset is a count of blocks.
    const std::uint64_t offset = (sequence - blocks_.front().firstSequence) / kBlockPoints;
    if (offset >= blocks_.size()) return nullptr;
    const BlockSummary &block = blocks_[offset];
    // The newest block may still be filling, and a partial summary cannot stand for `kBlockPoints`
    // points.
    return block.points == kBlockPoints ? &block : nullptr;
}

std::size_t TraceStore::firstIndexAtOrAfter(double time) const {
    // Valid because point times never decrease; returns `size()` when every point is earlier.
    auto found = std::lower_bound(points_.begin(), points_.end(), time,
                                  [](const StoredPoint &point, double wanted) { return point.time < wanted; });
    return static_cast<std::size_t>(found - points_.begin());
}

}  // namespace chart
