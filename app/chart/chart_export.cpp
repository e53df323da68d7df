#include "chart_export.h"

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "readings_csv.h"

namespace chart {

namespace {
// About 10 ms of formatting per turn of the event loop.
constexpr std::size_t kRowsPerTurn = 20'000;
}  // namespace

ReadingsCsvWriter::ReadingsCsvWriter(const TraceStore &store, const std::string &path)
    : readings_(store), file_(std::fopen(path.c_str(), "w")) {
    if (!file_) {
        error_ = std::strerror(errno);
        return;
    }
    const std::string header = readings::readingsCsvHeader();
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        error_ = std::strerror(errno);
        finish();
    }
}

ReadingsCsvWriter::~ReadingsCsvWriter() { finish(); }

bool ReadingsCsvWriter::writeRows(std::size_t rows) {
    if (!file_) return false;
    const auto &points = readings_.points();
    std::string text;
    for (const std::size_t end = std::min(points.size(), next_ + rows); next_ < end; ++next_) {
        const StoredPoint &point = points[next_];
        const Trace *trace = readings_.trace(point.trace);
        text += readings::formatReadingRow(toReadingRow(point.reading(trace ? trace->unit : 0)));
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        error_ = std::strerror(errno);
        finish();
        return false;
    }
    if (next_ < points.size()) return true;
    if (std::fflush(file_) != 0) error_ = std::strerror(errno);
    finish();
    return false;
}

void ReadingsCsvWriter::finish() {
    if (!file_) return;
    if (std::fclose(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
    file_ = nullptr;
}

bool saveReadingsCsv(const TraceStore &store, const std::string &path, std::string &error) {
    ReadingsCsvWriter writer(store, path);
    while (writer.writeRows(kRowsPerTurn)) {
    }
    error = writer.error();
    return error.empty();
}

void saveReadingsCsvInTurns(QObject *owner, const TraceStore &store, const std::string &path,
                            std::function<void(const std::string &error)> done) {
    auto writer = std::make_shared<ReadingsCsvWriter>(store, path);
    auto *turns = new QTimer(owner);
    turns->setInterval(0);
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
