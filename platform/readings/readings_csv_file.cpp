/*
 * Keeps a CSV file of readings open for appending. open creates or truncates the file, cuts off
 * any partial last row left by an interrupted write, and writes the header into an empty file.
 * append goes through writeAll, which rolls the file back to size_ if a write fails. size_ counts
 * the bytes known to end on a whole row, and error_ holds the last failure text. Every failure
 * goes through fail, which also drops the descriptor, so the file has to be opened again.
 */
#include "readings_csv_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readings_csv.h"

namespace readings {

namespace {

// The length of the file up to and with its last '\n' (0 when it has none),
// read backwards from `size` a block at a time. -1 with errno on failure.
off_t lastWholeRowEnd(int fd, off_t size) {
    char block[4096];
    off_t end = size;
    while (end > 0) {
        // Blocks are taken from the end backwards. For a size of 10000 they are 5904..10000, then
        // 1808..5904, then 0..1808.
        const off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof block));
        const auto want = static_cast<std::size_t>(end - start);
        ssize_t got;
        do {
            got = ::pread(fd, block, want, start);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        // A short read is treated as an error rather than scanning stale bytes in the block.
        if (static_cast<std::size_t>(got) != want) {
            errno = EIO;  // the file shrank under us
            return -1;
        }
        for (std::size_t i = want; i-- > 0;) {
            if (block[i] == '\n') return start + static_cast<off_t>(i) + 1;
        }
        end = start;
    }
    return 0;
}

}  // namespace

ReadingsCsvFile::~ReadingsCsvFile() { close(); }

bool ReadingsCsvFile::open(const std::string &path, OpenMode mode) {
    close();
    error_.clear();
    path_ = path;
    size_ = 0;
    trimmed_ = 0;
    const int truncate = mode == OpenMode::Replace ? O_TRUNC : 0;
    // With O_APPEND every write lands at the end whatever the offset, while pread and ftruncate
    // still reach any position.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | truncate, 0644);
    if (fd_ < 0) return fail(errno);

    struct stat status {};
    if (::fstat(fd_, &status) != 0) return fail(errno);
    // Only regular files are accepted, since the trimming and rollback rely on pread and
    // ftruncate.
    if (!S_ISREG(status.st_mode)) return fail(EINVAL);
    off_t end = status.st_size;
    if (end > 0) {
        const off_t whole = lastWholeRowEnd(fd_, end);
        if (whole < 0) return fail(errno);
        if (whole < end) {
            if (::ftruncate(fd_, whole) != 0) return fail(errno);
            // trimmed_ records how many bytes of a partial row were removed. For example, a
            // 130-byte file whose last '\n' is at byte 119 loses 10 bytes.
            trimmed_ = static_cast<std::uint64_t>(end - whole);
            end = whole;
        }
    }
    size_ = static_cast<std::uint64_t>(end);
    // The header is written whenever the file is empty after trimming, including a new file, a
    // Replace open, and a file that held only a partial row.
    if (size_ == 0) return writeAll(readingsCsvHeader());
    return true;
}

bool ReadingsCsvFile::append(std::string_view rows) {
    if (!isOpen()) {
        // An earlier failure message is kept instead of being overwritten.
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    return writeAll(rows);
}

bool ReadingsCsvFile::close() {
    if (fd_ < 0) return error_.empty();
    const int fd = fd_;
    // fd_ is cleared first so that a failing close is never retried, and EINTR is counted as
    // closed.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

// Writes all of `text`; what a failing write left is cut off again.
bool ReadingsCsvFile::writeAll(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that reports zero bytes is taken as a full disk.
            const int writeError = written < 0 ? errno : ENOSPC;
            // Because the file is opened with O_APPEND, this text began at size_, so truncating
            // there removes exactly its written part. Nothing is truncated when no byte was
            // written.
            if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
                const int truncateError = errno;
                fail(writeError);
                error_ += std::string("; the partial row could not be removed: ") + std::strerror(truncateError);
                return false;
            }
            return fail(writeError);
        }
        done += static_cast<std::size_t>(written);
    }
    // size_ advances only once the whole text is written.
    size_ += text.size();
    return true;
}

bool ReadingsCsvFile::fail(int errorNumber) {
    error_ = std::strerror(errorNumber);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
}

}  // namespace readings
