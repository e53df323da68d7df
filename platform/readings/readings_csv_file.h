// A readings CSV file on disk that only ever holds whole rows.
//
// - A write that fails part-way (a full disk, a file-size limit, an I/O
//   error) is undone: the file is cut back to where it ended before that
//   write, so it ends with the last whole row, and the file is closed. The
//   reason is in `error()` (the system's text for errno).
// - Opened to append, a file whose last row has no newline (a write torn by
//   a crash or a killed program) is first cut back to its last whole row, so
//   a new row never glues onto a partial one. `trimmedBytes()` tells how much
//   was cut.
// - An empty file gets the header line first.
//
// Each append is one write(2) of whole rows straight to the file (no
// buffering), so a reader sees rows as soon as they are appended. One writer
// per file: another process appending at the same time is not looked for.
#ifndef KORVATEP_READINGS_CSV_FILE_H
#define KORVATEP_READINGS_CSV_FILE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace readings {

class ReadingsCsvFile {
public:
    enum class OpenMode {
        Replace,  // empty the file (or create it)
        Append,   // keep what it holds (or create it)
    };

    ReadingsCsvFile() = default;
    ~ReadingsCsvFile();
    ReadingsCsvFile(const ReadingsCsvFile &) = delete;
    ReadingsCsvFile &operator=(const ReadingsCsvFile &) = delete;

    // Opens `path` and writes the header line if the file is empty. On
    // failure returns false, with the reason in `error()`, and stays closed.
    bool open(const std::string &path, OpenMode mode);

    // Appends `rows`: whole rows, each ending in '\n'. On failure the file
    // holds what it held before, is closed, and `error()` says why.
    bool append(std::string_view rows);

    // Closes the file; false (with `error()`) if closing reported an error.
    bool close();

    bool isOpen() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    // Why the last open, append or close failed; empty when none did.
    const std::string &error() const { return error_; }
    // Bytes of a partial last row cut off when the file was opened.
    std::uint64_t trimmedBytes() const { return trimmed_; }

private:
    bool fail(int errorNumber);
    bool writeAll(std::string_view text);

    int fd_ = -1;
    std::string path_;
    std::string error_;
    std::uint64_t size_ = 0;  // the file's length after the last whole write
    std::uint64_t trimmed_ = 0;
};

}  // namespace readings

#endif
