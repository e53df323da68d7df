// The characters that crossed the simulator's paced serial line, counted
// from its trace: every line it took ("pty > ...") and every reply it gave
// ("pty < ..."), each with its CR.
#ifndef QARNEL_BENCH_LINE_TRAFFIC_H
#define QARNEL_BENCH_LINE_TRAFFIC_H

#include <cstddef>
#include <map>
#include <string>

struct LineTraffic {
    struct Taken {
        long count = 0;
        double firstAt = 0, lastAt = 0;  // seconds of the day, from the trace's time stamps
    };
    long toChain = 0;    // characters of the lines taken
    long fromChain = 0;  // characters of the replies
    std::map<std::string, Taken> linesTaken;
    long taken(const std::string &line) const;
    // The mean time between one taking of `line` and the next; 0 when it
    // was taken less than twice.
    double periodOf(const std::string &line) const;
};

// The trace file's lines from byte `from` up to byte `to`.
LineTraffic countTraffic(const std::string &traceFile, std::size_t from, std::size_t to);

// The trace file's size now: where a span of it begins or ends.
std::size_t traceMark(const std::string &traceFile);

#endif
