#include "readings_log.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "readings_csv.h"

namespace chart {

ReadingsLog::~ReadingsLog() { stop(); }

bool ReadingsLog::start(const std::string &path) {
    stop();
    error_.clear();
    rows_ = 0;
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return writeWhole(readings::readingsCsvHeader());
}

bool ReadingsLog::append(const SupplyReading &reading) {
    if (!active()) return false;
    if (!writeWhole(readings::formatReadingRow(toReadingRow(reading)))) return false;
    ++rows_;
    return true;
}

void ReadingsLog::stop() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

// One write for the whole text; a regular file takes it whole unless the
// disk is full, and then the rest is retried.
bool ReadingsLog::writeWhole(const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error_ = written < 0 ? std::strerror(errno) : "nothing could be written";
            stop();
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace chart
