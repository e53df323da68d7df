#include "readings_log.h"

#include "readings_csv.h"

namespace chart {

bool ReadingsLog::start(const std::string &path) {
    rows_ = 0;
    return file_.open(path, readings::ReadingsCsvFile::OpenMode::Replace);
}

bool ReadingsLog::append(const SupplyReading &reading) {
    if (!active()) return false;
    if (!file_.append(readings::formatReadingRow(toReadingRow(reading)))) {
        if (stoppedByFailure_) stoppedByFailure_();
        return false;
    }
    ++rows_;
    return true;
}

void ReadingsLog::stop() { file_.close(); }

}  // namespace chart
