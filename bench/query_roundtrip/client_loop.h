// A client process of the comparison: it takes its orders line by line on
// standard input and answers each with one line on standard output.
//
//   run RESOURCE QUERIES WARMUP   opens RESOURCE, makes WARMUP untimed and
//                                 QUERIES timed queries, closes it:
//                                 "ok <queries/s> <CPU µs per query>" (user +
//                                 system of the client process over the
//                                 timed queries), "skip <why>" or "fail <why>"
//   latency RESOURCE              over every timed query on RESOURCE so far:
//                                 "ok <p50 µs> <p99 µs>"
//
// It ends at the end of its input. The Python client speaks the same.
#ifndef QARNEL_BENCH_CLIENT_LOOP_H
#define QARNEL_BENCH_CLIENT_LOOP_H

#include <string>

int serveOrders(const std::string &kind);

#endif
