// A data log: the shared readings CSV written row by row. Each row goes to
// the file in one write, straight away, so that a crash or a killed program
// loses at most the row being written and never leaves half a row behind
// another.
#ifndef QARNEL_CHART_READINGS_LOG_H
#define QARNEL_CHART_READINGS_LOG_H

#include <cstdint>
#include <string>

#include "supply_reading.h"

namespace chart {

class ReadingsLog {
public:
    ReadingsLog() = default;
    ~ReadingsLog();
    ReadingsLog(const ReadingsLog &) = delete;
    ReadingsLog &operator=(const ReadingsLog &) = delete;

    // Creates (or empties) the file and writes the header line. On failure
    // returns false with the reason in `error()`.
    bool start(const std::string &path);
    // Appends one row; on failure the log stops, with the reason in `error()`.
    bool append(const SupplyReading &reading);
    void stop();

    bool active() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    std::uint64_t rows() const { return rows_; }
    const std::string &error() const { return error_; }

private:
    bool writeWhole(const std::string &text);

    int fd_ = -1;
    std::string path_;
    std::uint64_t rows_ = 0;
    std::string error_;
};

}  // namespace chart

#endif
