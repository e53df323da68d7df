// What several benchmarks start: programs of the build beside the running
// benchmark, and simulated chains of units.
#ifndef QARNEL_BENCH_PROGRAMS_H
#define QARNEL_BENCH_PROGRAMS_H

#include <filesystem>
#include <string>

// The build's program `name`, in the directory of the running benchmark.
inline std::string programBeside(const char *name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// "1:33-33,2:33-33,...": `count` 33 V / 33 A units from address 1, for --units.
inline std::string chainOf(int count) {
    std::string units;
    for (int unit = 1; unit <= count; ++unit) units += (unit > 1 ? "," : "") + std::to_string(unit) + ":33-33";
    return units;
}

#endif
