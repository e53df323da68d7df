// A full disk for a test: while a FileSizeLimit lives, no file of this
// process (or of a child it starts) grows past `bytes`; a write beyond it is
// cut short and the next fails with EFBIG, as on a full disk with ENOSPC.
// The signal that would otherwise end the process is ignored meanwhile.
#ifndef QARNEL_TESTS_FILE_SIZE_LIMIT_H
#define QARNEL_TESTS_FILE_SIZE_LIMIT_H

#include <csignal>

#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

#endif
