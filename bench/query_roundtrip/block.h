// One timed block of a client, run in a process of its own: it opens the
// resource, makes `warmup` untimed queries, then `queries` timed ones, and
// prints one line: "ok <queries/s> <p50 µs> <p99 µs>", "skip <why>" or
// "fail <why>". The Python client prints the same line.
#ifndef QARNEL_BENCH_BLOCK_H
#define QARNEL_BENCH_BLOCK_H

#include <string>

int runBlock(const std::string &kind, const std::string &resourceName, int queries, int warmup);

#endif
