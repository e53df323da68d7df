// The end of one VISA operation's time budget, taken once when the operation
// starts so that a read made of several system calls still waits no longer
// than VI_ATTR_TMO_VALUE in total.
#ifndef QARNEL_VISA_DEADLINE_H
#define QARNEL_VISA_DEADLINE_H

#include <chrono>
#include <cstdint>

#include "visa.h"

namespace visa_impl {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(ViUInt32 timeoutMs)
        : infinite_(timeoutMs == VI_TMO_INFINITE),
          end_(Clock::now() + std::chrono::milliseconds(infinite_ ? 0 : timeoutMs)) {}
    // `timeoutMs` counted from `start` instead of from now.
    Deadline(Clock::time_point start, ViUInt32 timeoutMs)
        : infinite_(timeoutMs == VI_TMO_INFINITE), end_(start + std::chrono::milliseconds(infinite_ ? 0 : timeoutMs)) {}

    bool infinite() const { return infinite_; }
    bool expired() const { return !infinite_ && Clock::now() >= end_; }
    Clock::time_point end() const { return end_; }

    // What poll() takes: -1 waits forever, 0 only checks.
    int pollMs() const { return infinite_ ? -1 : pollMsUntil(end_); }

    // poll()'s wait until `point`, but no later than the deadline.
    int pollMsUntil(Clock::time_point point) const {
        if (!infinite_ && end_ < point) point = end_;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(point - Clock::now()).count();
        if (left <= 0) return 0;
        return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
    }

    // Whole milliseconds still left, at least 1 while not expired.
    ViUInt32 remainingMs() const {
        if (infinite_) return VI_TMO_INFINITE;
        const int ms = pollMs();
        return static_cast<ViUInt32>(ms);
    }

private:
    bool infinite_;
    Clock::time_point end_;
};

}  // namespace visa_impl

#endif
