#include "state_store.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr unsigned newFileMode = 0644;

std::string directoryOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    // "d/s" gives "d", "/s" gives "/", and a bare "s" gives ".".
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string baseNameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id in the name keeps two processes from sharing one temporary: "s" becomes
// "s.tmp1234".
std::string temporaryName(const std::string &path, long pid) { return path + ".tmp" + std::to_string(pid); }

// "<name>.tmp<digits>": a temporary file of a write that never finished.
void removeStaleTemporaries(const std::string &path, std::ostream &warnings) {
    const std::string directory = directoryOf(path);
    const std::string stem = baseNameOf(path) + ".tmp";
    DIR *dir = ::opendir(directory.c_str());
    if (!dir) return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names longer than the stem, starting with it and followed only by digits: "s.tmp"
        // itself and "s.tmpx" are kept.
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 ||
            name.find_first_not_of("0123456789", stem.size()) != std::string::npos)
            continue;
        const std::string stale = directory + "/" + name;
        if (::unlink(stale.c_str()) == 0)
            warnings << "korvatep-sim: removed " << stale << ", left by an unfinished write\n";
    }
    ::closedir(dir);
}

// A lock that another holder has: "in use"; anything else is a failure.
std::string lockFailure(const std::string &file, const std::string &what) {
    // Reads errno from the flock that just failed, so it must be called before anything else can
    // change errno.
    return errno == EWOULDBLOCK ? "the state file " + file + " is in use by another simulator"
                                : "cannot lock " + what + ": " + std::strerror(errno);
}

bool readWhole(int fd, std::string &text) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Any other error returns false with errno left set, which `open` turns into its message.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string followLinks(const std::string &path) {
    std::string file = path;
    for (int hops = 0; hops < 40; ++hops) {  // as many as the kernel follows
        struct stat info {};
        if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        // A link's st_size is its target's length; when it reports 0, a 4096-byte buffer is used
        // instead.
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096), '\0');
        const ssize_t length = ::readlink(file.c_str(), target.data(), target.size());
        if (length <= 0) break;
        target.resize(static_cast<std::size_t>(length));
        // A relative target is taken from the link's own directory: link "d/l" pointing to "x"
        // gives "d/x".
        file = target.front() == '/' ? target : directoryOf(file) + "/" + target;
    }
    return file;
}

StateStore::StateStore(std::string path) : path_(std::move(path)) {}

StateStore::~StateStore() {
    if (fileLockFd_ >= 0) ::close(fileLockFd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool StateStore::open(const std::vector<UnitRating> &units, std::ostream &warnings, std::string &error) {
    file_ = followLinks(path_);
    const std::string lockPath = file_ + ".lock";
    // The lock file is created when absent and is never removed.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, newFileMode);
    if (lockFd_ < 0) {
        error = "cannot open the state file's lock " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB makes a second simulator fail at once instead of waiting for the lock.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        error = lockFailure(path_, lockPath);
        return false;
    }

    std::string text;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    // `text` is still empty here, so parsing it yields the defaults, and `written_` stays empty
    // until the first save.
    if (fd < 0 && errno == ENOENT) {  // no file yet: the defaults, written on the first save
        removeStaleTemporaries(file_, warnings);
        state_ = parseStoredState(text, units, warnings);
        return true;
    }
    std::string why;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // the same file under another name
        error = lockFailure(path_, file_);
        ::close(fd);
        return false;
    } else if (!readWhole(fd, text)) {
        why = std::strerror(errno);
    }
    if (!why.empty()) {
        if (fd >= 0) ::close(fd);
        error = "cannot read the state file " + path_ + ": " + why + "; it is left as it is";
        return false;
    }
    // The descriptor stays open because closing it would release the file's lock.
    fileLockFd_ = fd;
    removeStaleTemporaries(file_, warnings);
    written_ = text;
    state_ = parseStoredState(text, units, warnings);
    return true;
}

bool StateStore::save(const Chain &chain, std::string &error) {
    std::string text = formatStoredState(chain, state_.kept);
    // An unchanged text writes nothing and still counts as saved.
    if (text == written_) return true;
    struct stat info {};
    // Keeps the file's own permission bits, setuid, setgid and sticky included; a new file gets
    // 0644.
    const unsigned mode = ::stat(file_.c_str(), &info) == 0 ? info.st_mode & 07777 : newFileMode;
    int locked = -1;
    if (!writeFileAtomically(file_, text, mode, error, &locked)) return false;
    // The old descriptor is closed only after the new file is locked and renamed into place, so
    // the name is never left without a lock.
    if (fileLockFd_ >= 0) ::close(fileLockFd_);
    fileLockFd_ = locked;
    written_ = std::move(text);
    return true;
}

bool writeFileAtomically(const std::string &path, const std::string &content, unsigned mode, std::string &error,
                         int *locked) {
    const std::string temporary = temporaryName(path, ::getpid());
    // Created 0600 and given `mode` only after its contents are written.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == content.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0 &&
                          (!locked || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    // Saved before rename and close can change it, so a failed write, chmod, sync or lock is
    // reported with its own error.
    const int savedErrno = errno;
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(complete ? errno : savedErrno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // Only on success does the caller get the descriptor and, with it, the flock on the new file.
    if (locked)
        *locked = fd;
    else
        ::close(fd);
    // Syncing the directory makes the rename itself durable; a failure here is ignored, since the
    // file is already in place.
    const int dirFd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace sim
