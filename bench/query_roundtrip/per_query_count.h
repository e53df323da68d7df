// What one query costs a client, counted by a tool rather than timed, so
// that the figure holds on a busy machine: the client runs one block twice
// under the tool, with two query counts, and the difference of the counts
// divided by the difference of the queries is what one query costs
// (start-up and opening cancel out).
//
//   system calls: strace -f -c, by call;
//   instructions: valgrind --tool=callgrind, user space only (the kernel's
//   share of a query is in the system calls and the CPU time).
#ifndef QARNEL_BENCH_PER_QUERY_COUNT_H
#define QARNEL_BENCH_PER_QUERY_COUNT_H

#include <string>
#include <utility>
#include <vector>

struct PerQueryCount {
    bool counted = false;
    std::string note;  // why not, when not counted
    double total = 0;
    std::vector<std::pair<std::string, double>> byItem;  // e.g. per system call, most frequent first
};

// The tool's program, or empty when it is not installed.
std::string straceProgram();
std::string valgrindProgram();

// `client` is the client's command line (client_loop.h says what it takes).
PerQueryCount countSyscalls(const std::vector<std::string> &client, const std::string &resource, int warmup,
                            int fewer, int more);
PerQueryCount countInstructions(const std::vector<std::string> &client, const std::string &resource, int warmup,
                                int fewer, int more);

#endif
