// How long the gateway waits before opening its link again after `failures`
// failed opens in a row: 1 s, doubling, at most 8 s, as the exporter does.
#ifndef KORVATEP_GATEWAY_RECONNECT_DELAY_H
#define KORVATEP_GATEWAY_RECONNECT_DELAY_H

#include <algorithm>
#include <chrono>

namespace gateway {

inline std::chrono::seconds reconnectDelay(int failures) {
    constexpr int maxDoublings = 3;
    return std::chrono::seconds(1 << std::clamp(failures - 1, 0, maxDoublings));
}

}  // namespace gateway

#endif
