/*
 * Chooses the destination once, from whether a path was given, and sends every later write there.
 * A file goes through ReadingsCsvFile opened for appending. Standard output gets the CSV header
 * written first.
 */
#include "row_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "readings_csv.h"

namespace tool {

RowOutput::RowOutput(const std::string &path) : toFile_(!path.empty()) {
    if (!toFile_) {
        write(readings::readingsCsvHeader());
        return;
    }
    if (!file_.open(path, readings::ReadingsCsvFile::OpenMode::Append)) {
        throw OtherFailure("cannot open " + path + ": " + file_.error());
    }
    // A positive count means the open cut off a partial last row; the run goes on after only a
    // warning.
    if (file_.trimmedBytes() > 0) {
        std::fprintf(stderr, "korvatep: warning: %s ended in a partial row (%llu bytes), cut off before appending\n",
                     path.c_str(), static_cast<unsigned long long>(file_.trimmedBytes()));
    }
}

bool RowOutput::write(const std::string &rows) {
    if (toFile_) {
        if (!file_.append(rows)) throw OtherFailure("cannot write " + file_.path() + ": " + file_.error());
        return true;
    }
    if (std::fputs(rows.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return true;
    // A closed pipe is reported by returning false rather than by throwing; any other failure of
    // standard output throws.
    if (errno == EPIPE) return false;
    throw OtherFailure(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace tool
