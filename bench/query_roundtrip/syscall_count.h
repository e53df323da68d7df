// System calls per query of a client, counted by strace: the block runs
// twice under "strace -f -c", with two query counts, and the difference of
// the counts divided by the difference of the queries is what one query
// costs (start-up and opening cancel out).
#ifndef QARNEL_BENCH_SYSCALL_COUNT_H
#define QARNEL_BENCH_SYSCALL_COUNT_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SyscallsPerQuery {
    bool counted = false;
    std::string note;  // why not, when not counted
    double total = 0;
    std::vector<std::pair<std::string, double>> byCall;  // the calls a query makes, most frequent first
};

// The strace program, or empty when it is not installed.
std::string straceProgram();

// `command(queries)` is the block's command line for that many queries.
SyscallsPerQuery countSyscalls(const std::function<std::vector<std::string>(int)> &command, int fewer, int more);

#endif
