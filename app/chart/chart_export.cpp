#include "chart_export.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "readings_csv.h"

namespace chart {

bool saveReadingsCsv(const TraceStore &store, const std::string &path, std::string &error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    std::string text = readings::readingsCsvHeader();
    bool written = true;
    auto flushText = [&] {
        written = written && std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
        text.clear();
    };
    for (const StoredPoint &point : store.points()) {
        const Trace *trace = store.trace(point.trace);
        text += readings::formatReadingRow(toReadingRow(point.reading(trace ? trace->unit : 0)));
        if (text.size() > (1u << 20)) flushText();
    }
    flushText();
    if (!written || std::fflush(file.get()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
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
