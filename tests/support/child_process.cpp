/*
 * Runs a program with pipes to its standard input and output, reads its output line by line and
 * stops it, with every wait bounded by a deadline. start forks and execs. The parent keeps the
 * write end of the input pipe and the read end of the output pipe, and hands that read end to a
 * LineReader, which keeps a partial line across calls. stop closes stdin, sends SIGTERM and
 * SIGCONT, waits, then escalates to SIGKILL; the destructor runs it. A pid_ of -1 means there is
 * no child, and then waitForExit, pause and resume do nothing or fail.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Clamped at 0 so that a past deadline makes poll return at once; a negative timeout would make
// poll wait without limit.
int millisLeft(ChildProcess::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Marks fd as -1 either way, so a second call, or a call on a descriptor that was never opened,
// closes nothing.
void closeFd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// Drops bytes buffered from the previous descriptor so they are not served as part of the new
// stream; the old descriptor is not closed here.
void LineReader::reset(int fd) {
    fd_ = fd;
    pending_.clear();
}

bool LineReader::next(std::string &line, Clock::time_point deadline) {
    while (true) {
        // A line already buffered is served before the descriptor is touched: with pending_
        // "ab\ncd", end is 2, line becomes "ab" and "cd" waits for the next call.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        pollfd p{fd_, POLLIN, 0};
        // A timeout (0), a poll error or a poll interrupted by a signal all give false; bytes of
        // an unfinished line stay in pending_.
        if (fd_ < 0 || ::poll(&p, 1, millisLeft(deadline)) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // Only a read interrupted by a signal is retried; end of stream (0) or any other error
        // ends with false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

// The copy gives writable char pointers for execv's null-terminated array; execv does not search
// PATH, so argv[0] must be a path.
bool ChildProcess::start(const std::vector<std::string> &argv, int stderrFd) {
    std::vector<std::string> args = argv;
    std::vector<char *> pointers;
    for (std::string &a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 clears that flag on
    // descriptors 0 and 1, so only those copies survive exec.
    if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    // Read before fork so the child can tell whether its parent already died before the death
    // signal was armed.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent exited between fork and prctl, no death signal will ever come, so the
        // child leaves at once.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        if (stderrFd >= 0) ::dup2(stderrFd, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's pipe ends were closed above, so the reader sees end of stream once the child
    // exits.
    stdinFd_ = toChild[1];
    stdoutFd_ = fromChild[0];
    stdoutLines_.reset(stdoutFd_);
    pid_ = pid;
    // On a failed fork pid_ is -1, so stop sends no signal and only closes the stored pipe ends.
    if (pid < 0) {
        stop();
        return false;
    }
    return true;
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::readLine(std::string &line, Clock::time_point deadline) {
    return stdoutFd_ >= 0 && stdoutLines_.next(line, deadline);
}

// Loops because a pipe write may take only part of the text; after closeStdin the loop never runs
// and the size check gives false.
bool ChildProcess::writeLine(const std::string &line) {
    const std::string text = line + '\n';
    std::size_t written = 0;
    while (stdinFd_ >= 0 && written < text.size()) {
        const ssize_t n = ::write(stdinFd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return written == text.size();
}

void ChildProcess::closeStdin() { closeFd(stdinFd_); }

// Polls every 5 ms with WNOHANG so the deadline holds. A death by signal gives 128 plus its
// number: SIGKILL (9) gives 137.
int ChildProcess::waitForExit(Clock::time_point deadline) {
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) {  // not ours to wait for any more
            pid_ = -1;
            return -1;
        }
        // On timeout pid_ stays set, so the child is still owned and stop can escalate.
        if (Clock::now() >= deadline) return -1;
        ::usleep(5000);
    }
    return -1;
}

bool ChildProcess::pause(Clock::time_point deadline) {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
    for (;;) {
        int status = 0;
        // Without WUNTRACED, waitpid would not report the stop, and WIFSTOPPED would never be
        // seen.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (done == pid_ && WIFSTOPPED(status)) return true;
        if (done < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        ::usleep(1000);
    }
}

void ChildProcess::resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    closeStdin();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::kill(pid_, SIGCONT);  // a stopped child takes the SIGTERM only once it runs
        // The pid_ check matters: waitForExit also returns -1 after it has forgotten the pid on a
        // waitpid error, and then there is nothing left to kill.
        if (waitForExit(Clock::now() + grace) < 0 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitForExit(Clock::now() + grace);
        }
    }
    // Cleared even if SIGKILL was not reaped within the grace time.
    pid_ = -1;
    closeFd(stdoutFd_);
    // Reset so that no bytes buffered from this child are served after a later start.
    stdoutLines_.reset(-1);
}
