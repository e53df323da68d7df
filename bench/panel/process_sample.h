// What /proc says of a running process: resident memory and CPU time used.
#ifndef QARNEL_BENCH_PROCESS_SAMPLE_H
#define QARNEL_BENCH_PROCESS_SAMPLE_H

#include <sys/types.h>

struct ProcessSample {
    double residentMiB = 0;  // VmRSS
    double cpuSeconds = 0;   // user + system, threads included
};

bool sampleProcess(pid_t pid, ProcessSample &sample);

#endif
