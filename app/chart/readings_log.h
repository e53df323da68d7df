// A data log: the shared readings CSV written row by row, each row straight
// to the file in one write, through the one readings CSV writer. The file
// only ever holds whole rows: a row that a full disk cuts short is removed
// again, and the log stops with the reason.
#ifndef QARNEL_CHART_READINGS_LOG_H
#define QARNEL_CHART_READINGS_LOG_H

#include <cstdint>
#include <functional>
#include <string>

#include "readings_csv_file.h"
#include "unit_reading.h"

namespace chart {

class ReadingsLog {
public:
    // Creates (or empties) the file and writes the header line. On failure
    // returns false with the reason in `error()`.
    bool start(const std::string &path);
    // Appends one row; on failure the log stops, with the reason in
    // `error()`. Either way the append listener is told.
    bool append(const korvatep::units::UnitReading &reading);
    void stop();

    // Told after each append whether the row was written; false means a
    // failing write has stopped the log. Whoever shows the log sets it.
    void onAppend(std::function<void(bool written)> listener) { appended_ = std::move(listener); }

    bool active() const { return file_.isOpen(); }
    const std::string &path() const { return file_.path(); }
    std::uint64_t rows() const { return rows_; }
    const std::string &error() const { return file_.error(); }

private:
    readings::ReadingsCsvFile file_;
    std::uint64_t rows_ = 0;
    std::function<void(bool written)> appended_;
};

}  // namespace chart

#endif
