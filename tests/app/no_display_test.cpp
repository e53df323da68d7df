// The program on a desktop without a display: it ends with -1 and says why in
// one line, instead of aborting inside the toolkit.
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace {

// ended is true only when waitpid reaped the child before the deadline. exitCode stays 0 unless
// the child also exited normally.
struct Outcome {
    bool ended = false;
    int exitCode = 0;
    std::string standardError;
};

// Runs the program with `environment` for at most 30 s, collecting its
// standard error.
Outcome runProgram(char *const environment[]) {
    Outcome outcome;
    int pipeEnds[2];
    // If no pipe can be made, the Outcome comes back with ended false, and the test reports that
    // the program did not end.
    if (pipe(pipeEnds) != 0) return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard error becomes the pipe's write end, and the read end is closed there,
    // so only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char program[] = QARNEL_PROGRAM_PATH;
    char *argv[] = {program, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end so that only the child's copy keeps the pipe open for
    // writing.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return outcome;
    }
    // Non-blocking, so that each pass reads whatever is there and moves on to waitpid, instead of
    // waiting in read for output that may never come.
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    char chunk[512];
    for (;;) {
        ssize_t count;
        while ((count = read(pipeEnds[0], chunk, sizeof chunk)) > 0) outcome.standardError.append(chunk, count);
        if (waitpid(child, &status, WNOHANG) == child) {
            outcome.ended = true;
            break;
        }
        // After 30 s the child is killed and reaped, and ended stays false.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Collects what the child wrote between the loop's last read and its exit.
    ssize_t count;
    while ((count = read(pipeEnds[0], chunk, sizeof chunk)) > 0) outcome.standardError.append(chunk, count);
    close(pipeEnds[0]);
    // A signal or a timeout leaves exitCode at 0. WEXITSTATUS yields 0 to 255, so an exit with -1
    // reads as 255.
    if (outcome.ended && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

}  // namespace

TEST(NoDisplay, TheProgramEndsWithMinusOneAndAOneLineExplanation) {
    // Only these three variables are passed, so the child has no DISPLAY or WAYLAND_DISPLAY, and
    // the xcb platform has no display to connect to.
    std::string path = "PATH=/usr/bin:/bin";
    std::string platform = "QT_QPA_PLATFORM=xcb";
    // Leak detection is turned off so that reports of memory not freed at an early exit do not
    // change the exit status.
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    char *environment[] = {path.data(), platform.data(), asan.data(), nullptr};
    const Outcome outcome = runProgram(environment);
    ASSERT_TRUE(outcome.ended) << "the program did not end within 30 s";
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_NE(outcome.standardError.find("QARNEL: the user interface cannot start"), std::string::npos)
        << outcome.standardError;
}
