/*
 * Opens a client of the given kind for one parsed resource and times every query as the gap since
 * the previous one ended, so the gaps add up to the whole timed run. The median and the 99th
 * percentile are then read from the sorted gaps, and the first failure ends the block.
 */
#include "block.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "clients.h"

int runBlock(const std::string &kind, const std::string &resourceName, int queries, int warmup) {
    Resource resource;
    if (!parseResource(resourceName, resource)) {
        std::printf("fail not a TCPIP socket or ASRL<path> resource: %s\n", resourceName.c_str());
        return 1;
    }
    std::string problem;
    std::unique_ptr<QueryClient> client = openClient(kind, resource, problem);
    if (!client) {
        std::printf("fail %s\n", problem.c_str());
        return 1;
    }
    for (int i = 0; i < warmup; ++i) {
        if (!client->query()) {
            std::printf("fail query %d of the warm-up\n", i + 1);
            return 1;
        }
    }
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> latencies(static_cast<std::size_t>(queries));
    const Clock::time_point start = Clock::now();
    Clock::time_point before = start;
    for (auto &latency : latencies) {
        if (!client->query()) {
            // The pointer difference plus one gives the 1-based number of the failed query.
            std::printf("fail query %td\n", &latency - latencies.data() + 1);
            return 1;
        }
        const Clock::time_point after = Clock::now();
        latency = after - before;
        before = after;
    }
    // Only the timed queries count; the warm-up and the opening are outside.
    const double seconds = std::chrono::duration<double>(before - start).count();
    std::sort(latencies.begin(), latencies.end());
    auto microseconds = [&](std::size_t index) {
        return std::chrono::duration<double, std::micro>(latencies[std::min(index, latencies.size() - 1)]).count();
    };
    // With 1000 queries, p50 is index 500 and p99 is index 990; the min in microseconds keeps
    // small counts in range.
    std::printf("ok %.1f %.2f %.2f\n", queries / seconds, microseconds(latencies.size() / 2),
                microseconds(latencies.size() * 99 / 100));
    return 0;
}
