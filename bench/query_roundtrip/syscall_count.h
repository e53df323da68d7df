// System calls per query of a client, counted by strace: the client runs
// one block twice under "strace -f -c", with two query counts, and the
// difference of the counts divided by the difference of the queries is what
// one query costs (start-up and opening cancel out).
#ifndef QARNEL_BENCH_SYSCALL_COUNT_H
#define QARNEL_BENCH_SYSCALL_COUNT_H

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

// `client` is the client's command line (client_loop.h says what it takes).
SyscallsPerQuery countSyscalls(const std::vector<std::string> &client, const std::string &resource, int warmup,
                               int fewer, int more);

#endif
