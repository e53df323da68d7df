/*
 * `start` resets the row count and opens the file, replacing any old content. `append` writes one
 * formatted row, counts it only when written, and reports the outcome to the listener.
 */
#include "readings_log.h"

#include "readings_csv.h"

namespace chart {

bool ReadingsLog::start(const std::string &path) {
    rows_ = 0;
    return file_.open(path, readings::ReadingsCsvFile::OpenMode::Replace);
}

bool ReadingsLog::append(const korvatep::units::UnitReading &reading) {
    if (!active()) return false;
    const bool written = file_.append(readings::formatReadingRow(reading));
    if (written) ++rows_;
    if (appended_) appended_(written);
    return written;
}

void ReadingsLog::stop() { file_.close(); }

}  // namespace chart
