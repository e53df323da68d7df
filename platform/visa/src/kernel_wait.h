// How long a read may wait in the kernel by itself (a socket's receive
// time-out) and still end before its deadline.
//
// The kernel times such a wait in scheduler ticks on its timer wheel: it
// ends up to one eighth of its length, plus two ticks, later than asked
// (poll() uses a high-resolution timer and ends on time). So a read is
// given a wait that ends before the deadline even at its latest, and
// whatever of the deadline is left after it is waited for with poll().
#ifndef QARNEL_VISA_KERNEL_WAIT_H
#define QARNEL_VISA_KERNEL_WAIT_H

#include <chrono>

#include "deadline.h"

namespace visa_impl::kernel_wait {

using std::chrono::milliseconds;

// Two ticks at 100 Hz, the coarsest tick Linux has.
inline constexpr milliseconds kTwoTicks{20};
// Room kept before the deadline, so that the next query of a run, which
// starts its time-out a little later in its own read, keeps the same wait.
inline constexpr milliseconds kLeeway{10};

// The latest a wait of `wait` can end.
constexpr milliseconds latestEnd(milliseconds wait) { return wait + wait / 7 + kTwoTicks; }

// The longest wait that ends, at its latest, kLeeway before `left` runs
// out; zero when there is no room for one.
inline milliseconds longestWithin(Deadline::Clock::duration left) {
    const auto room = std::chrono::floor<milliseconds>(left) - kTwoTicks - kLeeway;
    return room > milliseconds::zero() ? room * 7 / 8 : milliseconds::zero();
}

// Whether a wait `inForce` still serves a read with `left` to go: it ends
// before that at its latest, and it is no more than `step` shorter than the
// longest that does (a wait set in steps of `step`).
inline bool fits(milliseconds inForce, Deadline::Clock::duration left, milliseconds step) {
    return inForce > milliseconds::zero() && latestEnd(inForce) <= left && inForce + step >= longestWithin(left);
}

}  // namespace visa_impl::kernel_wait

#endif
