// A program killed in the middle of a log leaves only whole rows.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "chart_test_support.h"
#include "child_process.h"

using namespace chart_test;

namespace {

// Returns the file's size in bytes, or -1 when stat fails, as it does before the child has created
// the file; -1 is below the 64 KiB threshold, so the wait loop keeps polling until the log exists
// and grows.
long fileSize(const std::string &path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

}  // namespace

TEST(DataLog, AProgramKilledMidLogLeavesOnlyWholeRows) {
    const std::string path = temporaryPath("killed.csv");
    std::remove(path.c_str());
    ChildProcess child;
    ASSERT_TRUE(child.start({LOG_WRITER_CHILD_PATH, path}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string line;
    ASSERT_TRUE(child.readLine(line, deadline)) << "the child did not start logging";
    ASSERT_EQ(line.rfind("logging ", 0), 0u) << line;
    // The child's first line is "logging <pid>", so the pid starts after the 8 characters of
    // "logging ".
    const pid_t pid = std::stoi(line.substr(8));

    // Kill it once it has written a good number of rows, while it writes.
    while (fileSize(path) < 64 * 1024) {
        // One 30-second deadline covers both the first line and the growth to 64 KiB, so a log
        // that stalls fails the test instead of hanging it.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the log does not grow";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SIGKILL cannot be caught, so the child gets no chance to finish a row or flush; the file
    // holds only what was already written.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    child.stop();

    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    // A final newline shows the kill did not cut a row in half.
    EXPECT_EQ(text.back(), '\n') << "the last row is whole";
    const std::vector<std::string> lines = fileLines(path);
    ASSERT_GT(lines.size(), 100u);
    EXPECT_EQ(lines[0], "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        expectWellFormedRow(lines[i]);
        // Stops at the first bad row so that one failure is not repeated for every later row.
        if (::testing::Test::HasFailure()) break;
    }
    std::remove(path.c_str());
}
