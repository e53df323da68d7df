// The readings the chart holds: one ring of points in time order, each
// belonging to a trace (a run of readings of one unit), a summary of every
// block of 64 points (so that drawing a day need not visit every point),
// and the marks of regulation-mode changes and trips. Memory is bounded
// twice: by the window length (points older than it are dropped) and by a
// hard capacity. No I/O: the caller passes in every reading with its time
// stamp.
#ifndef QARNEL_CHART_TRACE_STORE_H
#define QARNEL_CHART_TRACE_STORE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "point_values.h"
#include "unit_reading.h"

namespace chart {

// 24 hours at 10 readings a second (about 41 MB of points).
inline constexpr std::size_t kMaxPoints = 864'000;

struct Trace {
    std::uint32_t id = 0;
    int unit = 1;
    std::string label;  // "Unit 2", "Unit 2 #2" for the second trace of unit 2
};

// The four quantities drawn, in this order.
enum class Quantity { Voltage, Current, VoltageSet, CurrentSet };
inline constexpr std::size_t kQuantityCount = 4;

struct StoredPoint {
    double time;
    std::array<double, kQuantityCount> values;  // by Quantity; NaN when not available
    std::uint32_t trace;
    std::int16_t condition;  // -1 when not read
    bool outputOn;
    std::uint8_t link;  // korvatep::units::LinkState

    double value(Quantity quantity) const { return values[static_cast<std::size_t>(quantity)]; }
    korvatep::units::UnitReading reading(int unit) const;
};

inline constexpr std::size_t kBlockPoints = 64;

// What `kBlockPoints` consecutive points hold, per quantity: the lowest and
// highest value with their times, and whether every value or none was
// available.
struct BlockSummary {
    struct Extreme {
        double time, value;
    };
    std::uint64_t firstSequence = 0;  // sequence number of its first point
    std::uint32_t points = 0;
    std::uint32_t trace = 0;
    bool oneTrace = true;
    double firstTime = 0.0, lastTime = 0.0;
    std::array<Extreme, kQuantityCount> low{}, high{};
    std::array<std::uint32_t, kQuantityCount> available{};
    std::array<double, kQuantityCount> sum{};

    void add(const StoredPoint &point);
};

enum class MarkKind { ConstantVoltage, ConstantCurrent, Trip };

struct Mark {
    double time;
    std::uint32_t trace;
    MarkKind kind;
    unsigned trips;  // the protection bits newly set (Trip only)
};

class TraceStore {
public:
    explicit TraceStore(std::size_t capacity = kMaxPoints);

    // Keeps only the points within `seconds` of the newest one; 0 keeps
    // every point up to the capacity.
    void setRetention(double seconds);
    double retention() const { return retention_; }
    std::size_t capacity() const { return capacity_; }

    // A reading of another unit than the last starts a new trace. A time
    // stamp earlier than the newest one (the clock was set back) is taken
    // as the newest, so the points stay in time order.
    void append(const korvatep::units::UnitReading &reading);
    // Drops everything; the next reading starts a new trace and a new time
    // origin.
    void clear();

    const std::deque<StoredPoint> &points() const { return points_; }
    // Every point has a sequence number, counting from the first ever
    // appended; points()[i] has frontSequence() + i.
    std::uint64_t frontSequence() const { return frontSequence_; }
    // The summary of the whole block that starts at points()[index], or
    // nullptr when no whole block starts there.
    const BlockSummary *wholeBlockAt(std::size_t index) const;
    const std::deque<Trace> &traces() const { return traces_; }
    const std::deque<Mark> &marks() const { return marks_; }
    const Trace *trace(std::uint32_t id) const;
    // The unit of the newest trace, 0 when nothing is held.
    int latestUnit() const;

    // The index of the first point at or after `time` (size() when none).
    std::size_t firstIndexAtOrAfter(double time) const;
    // The time of the first reading since the last clear: zero of the
    // seconds axis.
    double origin() const { return origin_; }
    // Changes whenever what is held changes.
    std::uint64_t revision() const { return revision_; }

private:
    void startTrace(int unit);
    void noteMarks(const StoredPoint &point);
    void trim();

    std::size_t capacity_;
    double retention_ = 0.0;
    void dropOldest();

    std::deque<StoredPoint> points_;
    std::deque<BlockSummary> blocks_;
    std::uint64_t frontSequence_ = 0;
    std::deque<Trace> traces_;
    std::deque<Mark> marks_;
    std::uint32_t nextTraceId_ = 1;
    bool newTraceWanted_ = true;
    double origin_ = 0.0;
    bool hasOrigin_ = false;
    std::string lastMode_;  // the last regulation mode seen, "" before any
    unsigned lastTrips_ = 0;
    std::uint64_t revision_ = 0;
};

}  // namespace chart

#endif
