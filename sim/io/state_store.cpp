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
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string baseNameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryName(const std::string &path, long pid) { return path + ".tmp" + std::to_string(pid); }

// "<name>.tmp<digits>": a temporary file of a write that never finished.
void removeStaleTemporaries(const std::string &path, std::ostream &warnings) {
    const std::string directory = directoryOf(path);
    const std::string stem = baseNameOf(path) + ".tmp";
    DIR *dir = ::opendir(directory.c_str());
    if (!dir) return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 ||
            name.find_first_not_of("0123456789", stem.size()) != std::string::npos)
            continue;
        const std::string stale = directory + "/" + name;
        if (::unlink(stale.c_str()) == 0)
            warnings << "korvatep-sim: removed " << stale << ", left by an unfinished write\n";
    }
    ::closedir(dir);
}

bool readWhole(int fd, std::string &text) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

StateStore::StateStore(std::string path) : path_(std::move(path)) {}

StateStore::~StateStore() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool StateStore::open(const std::vector<UnitRating> &units, std::ostream &warnings, std::string &error) {
    const std::string lockPath = path_ + ".lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, newFileMode);
    if (lockFd_ < 0) {
        error = "cannot open the state file's lock " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "the state file " + path_ + " is in use by another simulator"
                                     : "cannot lock " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    removeStaleTemporaries(path_, warnings);

    std::string text;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {  // no file yet: the defaults, written on the first save
        state_ = parseStoredState(text, units, warnings);
        return true;
    }
    std::string why;
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (!readWhole(fd, text)) {
        why = std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    if (!why.empty()) {
        error = "cannot read the state file " + path_ + ": " + why + "; it is left as it is";
        return false;
    }
    written_ = text;
    state_ = parseStoredState(text, units, warnings);
    return true;
}

void StateStore::save(const Chain &chain, std::ostream &warnings) {
    std::string text = formatStoredState(chain, state_.kept);
    if (text == written_) return;
    struct stat info {};
    const unsigned mode = ::stat(path_.c_str(), &info) == 0 ? info.st_mode & 07777 : newFileMode;
    std::string error;
    if (writeFileAtomically(path_, text, mode, error)) {
        written_ = std::move(text);
    } else {
        warnings << "korvatep-sim: " << error << "\n";
    }
}

bool writeFileAtomically(const std::string &path, const std::string &content, unsigned mode, std::string &error) {
    const std::string temporary = temporaryName(path, ::getpid());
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
    const bool complete = written == content.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!complete || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(complete ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    const int dirFd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace sim
