/*
 * Answers orders from standard input in one long-lived process, so that timed latencies from
 * several run orders on the same resource build up in one map and are reported together by a
 * latency order. Each run times queries back to back, as the single-block runner does, and also
 * shares the process's CPU time over the timed part among the queries. Each answer is flushed at
 * once, so the reader of the pipe sees it without waiting.
 */
#include "client_loop.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "clients.h"

namespace {

using Clock = std::chrono::steady_clock;

// The CPU time the process has used so far, user and system, in µs.
double cpuMicroseconds() {
    // RUSAGE_SELF covers all threads of this process.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micro = [](const timeval &time) { return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec); };
    return micro(usage.ru_utime) + micro(usage.ru_stime);
}

// Latencies in µs of every timed query, by resource.
std::map<std::string, std::vector<double>> latencies;

void runBlock(const std::string &kind, const std::string &resourceName, int queries, int warmup) {
    Resource resource;
    if (!parseResource(resourceName, resource)) {
        std::printf("fail not a TCPIP socket or ASRL<path> resource: %s\n", resourceName.c_str());
        return;
    }
    std::string problem;
    std::unique_ptr<QueryClient> client = openClient(kind, resource, problem);
    if (!client) {
        std::printf("fail %s\n", problem.c_str());
        return;
    }
    for (int i = 0; i < warmup; ++i) {
        if (!client->query()) {
            std::printf("fail query %d of the warm-up\n", i + 1);
            return;
        }
    }
    std::vector<Clock::duration> block(static_cast<std::size_t>(queries));
    const double cpuAtStart = cpuMicroseconds();
    const Clock::time_point start = Clock::now();
    Clock::time_point before = start;
    for (auto &latency : block) {
        if (!client->query()) {
            std::printf("fail query %td\n", &latency - block.data() + 1);
            return;
        }
        const Clock::time_point after = Clock::now();
        latency = after - before;
        before = after;
    }
    // 2000 µs of CPU over 1000 queries gives 2.000 µs per query.
    const double cpuPerQuery = (cpuMicroseconds() - cpuAtStart) / queries;
    // operator[] creates the entry on the first run for a resource; samples then build up over
    // every later run and are never cleared.
    auto &all = latencies[resourceName];
    for (const auto latency : block) all.push_back(std::chrono::duration<double, std::micro>(latency).count());
    std::printf("ok %.1f %.3f\n", queries / std::chrono::duration<double>(before - start).count(), cpuPerQuery);
}

void reportLatency(const std::string &resourceName) {
    // An unknown resource gets an empty entry here and is answered with fail.
    auto &all = latencies[resourceName];
    if (all.empty()) {
        std::printf("fail no timed queries on %s\n", resourceName.c_str());
        return;
    }
    // Sorting in place costs nothing later: runs only append, and the next report sorts again.
    std::sort(all.begin(), all.end());
    // With 200 samples, p50 is index 100 and p99 index 198.
    std::printf("ok %.2f %.2f\n", all[all.size() / 2], all[std::min(all.size() * 99 / 100, all.size() - 1)]);
}

}  // namespace

int serveOrders(const std::string &kind) {
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string order, resource;
        int queries = 0, warmup = 0;
        words >> order >> resource;
        // A run order with missing numbers, queries ≤ 0 or a negative warm-up falls through to the
        // fail answer, because order is not "latency".
        if (order == "run" && words >> queries >> warmup && queries > 0 && warmup >= 0)
            runBlock(kind, resource, queries, warmup);
        else if (order == "latency")
            reportLatency(resource);
        else
            std::printf("fail cannot read the order \"%s\"\n", line.c_str());
        std::fflush(stdout);
    }
    return 0;
}
