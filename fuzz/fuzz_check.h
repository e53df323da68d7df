// What a fuzz target does when an oracle fails: says which and aborts, so
// that libFuzzer keeps the input and the replay test fails on it.
#ifndef QARNEL_FUZZ_CHECK_H
#define QARNEL_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: oracle failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (false)

#endif
