// Lines for standard error that never hold up the instrument. A thread of
// its own writes them; when nobody reads standard error (a pipe left full)
// and the backlog reaches its bound, further lines are dropped and counted,
// and the count is written once writing goes on again.
#ifndef KORVATEP_SIM_STDERR_LINES_H
#define KORVATEP_SIM_STDERR_LINES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class StderrLines {
public:
    explicit StderrLines(int fd, std::size_t mostPendingBytes = 256 * 1024);
    // Waits a moment for the backlog to go out, but never for a reader
    // that does not come.
    ~StderrLines();
    StderrLines(const StderrLines &) = delete;
    StderrLines &operator=(const StderrLines &) = delete;

    void put(std::string line);  // '\n' included; returns at once
    std::uint64_t dropped() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The wall-clock time of day for the trace, "14:03:07.412".
std::string timeOfDay();

}  // namespace sim

#endif
