// A child program for a test, with pipes to its standard input and output.
// It dies with the test (parent-death signal), and every wait is bounded.
#ifndef QARNEL_CHILD_PROCESS_H
#define QARNEL_CHILD_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

// Reads '\n'-ended lines from a file descriptor, a buffer-full per system
// call; bytes after a line wait in the buffer for the next one.
class LineReader {
public:
    using Clock = std::chrono::steady_clock;
    explicit LineReader(int fd = -1) : fd_(fd) {}
    void reset(int fd);
    // The next line without its '\n'; false at the deadline or at the end
    // of the stream.
    bool next(std::string &line, Clock::time_point deadline);

private:
    int fd_;
    std::string pending_;
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Runs `argv[0]` with the arguments, its standard error on `stderrFd`
    // when one is given; false when it cannot be started.
    bool start(const std::vector<std::string> &argv, int stderrFd = -1);
    ~ChildProcess();

    // One line of its standard output, without the '\n'; false at the
    // deadline or at the end of its output.
    bool readLine(std::string &line, Clock::time_point deadline);

    // Writes `line` and a '\n' to its standard input; false when it cannot.
    bool writeLine(const std::string &line);
    void closeStdin();

    // Waits for it to end by itself until the deadline; its exit status, or
    // -1 when it has not ended (it is still running then).
    int waitForExit(Clock::time_point deadline);

    // Stops it (SIGSTOP) and waits until it has stopped; false when it did
    // not by the deadline. resume() lets it go on (SIGCONT).
    bool pause(Clock::time_point deadline);
    void resume();

    // SIGTERM, then SIGKILL if it has not ended within the grace time.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    LineReader stdoutLines_;
};

#endif
