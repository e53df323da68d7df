/*
 * Writes the held readings as the readings CSV and the chart widget as a PNG picture.
 * HeldReadingsExport copies the store when it is made and keeps the index of the next row, so each
 * writeRows call formats one slice and appends it. saveReadingsCsv calls it until it is done, and
 * saveReadingsCsvInTurns does the same from a zero-interval timer, one slice per turn of the event
 * loop.
 */
#include "chart_export.h"

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "readings_csv.h"

namespace chart {

namespace {
// About 10 ms of formatting per turn of the event loop.
constexpr std::size_t kRowsPerTurn = 20'000;
}  // namespace

HeldReadingsExport::HeldReadingsExport(const TraceStore &store, const std::string &path) : readings_(store) {
    // A failed open leaves the file closed, so the first writeRows returns false with this error
    // kept.
    if (!file_.open(path, readings::ReadingsCsvFile::OpenMode::Replace)) error_ = file_.error();
}

HeldReadingsExport::~HeldReadingsExport() { file_.close(); }

bool HeldReadingsExport::writeRows(std::size_t rows) {
    if (!file_.isOpen()) return false;
    const auto &points = readings_.points();
    std::string text;
    // The end is clamped to the points held: 50,000 points at 20,000 rows per call take three
    // calls, the last writing 10,000.
    for (const std::size_t end = std::min(points.size(), next_ + rows); next_ < end; ++next_) {
        const StoredPoint &point = points[next_];
        const Trace *trace = readings_.trace(point.trace);
        text += readings::formatReadingRow(point.reading(trace ? trace->unit : 0));
    }
    if (!file_.append(text)) {
        error_ = file_.error();
        return false;
    }
    // Rows remain, so the caller should call again; after the last slice, closing the file decides
    // the final error.
    if (next_ < points.size()) return true;
    if (!file_.close()) error_ = file_.error();
    return false;
}

bool saveReadingsCsv(const TraceStore &store, const std::string &path, std::string &error) {
    HeldReadingsExport writer(store, path);
    while (writer.writeRows(kRowsPerTurn)) {
    }
    error = writer.error();
    return error.empty();
}

void saveReadingsCsvInTurns(QObject *owner, const TraceStore &store, const std::string &path,
                            std::function<void(const std::string &error)> done) {
    auto writer = std::make_shared<HeldReadingsExport>(store, path);
    auto *turns = new QTimer(owner);
    turns->setInterval(0);
    // The timer's parent is `owner`, so deleting `owner` also deletes the timer, and `done` is
    // then never called.
    QObject::connect(turns, &QTimer::timeout, turns, [turns, writer, done] {
        if (writer->writeRows(kRowsPerTurn)) return;
        turns->stop();
        turns->deleteLater();
        done(writer->error());
    });
    turns->start();
}

bool savePicture(QWidget *widget, const std::string &path, std::string &error) {
    if (!widget) {
        error = "the chart has not been shown";
        return false;
    }
    const QPixmap picture = widget->grab();
    if (picture.isNull() || !picture.save(QString::fromStdString(path), "PNG")) {
        error = "the picture could not be written";
        return false;
    }
    return true;
}

}  // namespace chart
