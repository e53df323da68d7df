// Saving what the chart holds: the readings as the shared readings CSV, and
// the chart as a PNG picture.
#ifndef QARNEL_CHART_CHART_EXPORT_H
#define QARNEL_CHART_CHART_EXPORT_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "readings_csv_file.h"
#include "trace_store.h"

class QObject;
class QWidget;

namespace chart {

// Writes a copy of the held readings, oldest first after the header line,
// a number of rows at a time, through the one readings CSV writer: a file
// cut short by a full disk ends with its last whole row.
class HeldReadingsExport {
public:
    HeldReadingsExport(const TraceStore &store, const std::string &path);
    ~HeldReadingsExport();
    HeldReadingsExport(const HeldReadingsExport &) = delete;
    HeldReadingsExport &operator=(const HeldReadingsExport &) = delete;

    // Writes up to `rows` more rows; false once everything is written or
    // writing failed (then `error()` says why). The file is closed then.
    bool writeRows(std::size_t rows);
    const std::string &error() const { return error_; }

private:
    TraceStore readings_;
    std::size_t next_ = 0;
    readings::ReadingsCsvFile file_;
    std::string error_;
};

// Every held reading at once. On failure returns false with the reason in
// `error`.
bool saveReadingsCsv(const TraceStore &store, const std::string &path, std::string &error);

// The same in the background of the event loop, a few thousand rows per
// turn, so that saving a day of readings does not hold the window; `done`
// gets the reason of a failure, empty on success. The saving ends early,
// silently, when `owner` goes.
void saveReadingsCsvInTurns(QObject *owner, const TraceStore &store, const std::string &path,
                            std::function<void(const std::string &error)> done);

// A picture of `widget` as it is drawn now.
bool savePicture(QWidget *widget, const std::string &path, std::string &error);

}  // namespace chart

#endif
