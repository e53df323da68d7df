/*
 * Counts system calls or user-space instructions per query by running the client twice under
 * strace or callgrind. countSyscalls and countInstructions each build a Tool, which holds the
 * program, its arguments for an output file, and a reader for that file, and pass it to
 * countPerQuery. countPerQuery makes one temporary file, runs one block of `fewer` queries and one
 * of `more` through runUnder, and divides the difference of the counts by the difference of the
 * query counts. A failure at any step returns counted false with a note.
 */
#include "per_query_count.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "child_process.h"

namespace {

using Counts = std::map<std::string, double>;

// Under valgrind a block runs some fifty times slower.
constexpr auto kBlockTimeLimit = std::chrono::minutes(10);

// The "calls" column of strace's summary table, by system call.
Counts readStraceSummary(const std::string &path) {
    Counts counts;
    std::ifstream summary(path);
    std::string line;
    while (std::getline(summary, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        if (fields.size() < 5 || fields.back() == "total" || fields[0].starts_with("-") || fields[0] == "%") continue;
        counts[fields.back()] += std::atof(fields[3].c_str());
    }
    return counts;
}

// The instructions executed in user space, from callgrind's "totals:" (or
// older "summary:") line.
Counts readCallgrindTotals(const std::string &path) {
    Counts counts;
    std::ifstream profile(path);
    for (std::string line; std::getline(profile, line);) {
        for (const char *prefix : {"totals: ", "summary: "}) {
            // atof stops at the first blank, so only the first total on the line is kept; a later
            // matching line overwrites an earlier one.
            if (line.starts_with(prefix)) counts["instructions"] = std::atof(line.c_str() + std::strlen(prefix));
        }
    }
    return counts;
}

// Returns the first candidate the process may execute, or empty when none is.
std::string firstExecutable(std::initializer_list<const char *> candidates) {
    for (const char *candidate : candidates) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

// The tool writes to outputPath and `read` parses the same path afterwards, so both functions must
// agree on the file's format.
struct Tool {
    std::string program;
    std::function<std::vector<std::string>(const std::string &outputPath)> arguments;
    std::function<Counts(const std::string &outputPath)> read;
};

// One block of `order` by the client under the tool; the counts it wrote.
bool runUnder(const Tool &tool, const std::vector<std::string> &client, const std::string &order,
              const std::string &outputPath, Counts &counts, std::string &problem) {
    std::vector<std::string> argv{tool.program};
    for (const std::string &argument : tool.arguments(outputPath)) argv.push_back(argument);
    // The tool's arguments end in "--", so the client's command line follows unparsed by the tool.
    argv.insert(argv.end(), client.begin(), client.end());
    // The tools' own remarks (valgrind's about terminal ioctls) are not results.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildProcess child;
    const bool started = child.start(argv, quiet);
    if (quiet >= 0) ::close(quiet);
    if (!started) {
        problem = tool.program + " did not start";
        return false;
    }
    child.writeLine(order);
    // Closing stdin after the single order lets the client reach end of input and exit, which the
    // exit check below waits for.
    child.closeStdin();
    // Reading the reply and waiting for exit share one deadline, so the whole block is bounded by
    // kBlockTimeLimit.
    const auto deadline = ChildProcess::Clock::now() + kBlockTimeLimit;
    std::string result;
    child.readLine(result, deadline);
    const bool ended = child.waitForExit(deadline) == 0;
    // Both an "ok" reply and an exit status of zero are needed; the counts are read only then.
    if (!result.starts_with("ok") || !ended) {
        problem = "under " + tool.program + " the client said \"" + result + "\"";
        return false;
    }
    counts = tool.read(outputPath);
    return true;
}

PerQueryCount notCounted(const std::string &why) {
    PerQueryCount result;
    result.note = why;
    return result;
}

PerQueryCount countPerQuery(const Tool &tool, const std::vector<std::string> &client, const std::string &resource,
                            int warmup, int fewer, int more) {
    PerQueryCount result;
    char pathPattern[] = "/tmp/query_roundtrip_count_XXXXXX";
    // mkstemp both picks a unique name and creates the file; the descriptor is closed because only
    // the path is handed to the tool.
    const int fd = ::mkstemp(pathPattern);
    if (fd < 0) {
        result.note = "no temporary file";
        return result;
    }
    ::close(fd);
    auto order = [&](int queries) {
        return "run " + resource + " " + std::to_string(queries) + " " + std::to_string(warmup);
    };
    Counts few, many;
    // Both runs write to the same path, and the first run's counts are read before the second run
    // starts, so reusing the file is safe; the second run is skipped if the first fails.
    const bool ran = runUnder(tool, client, order(fewer), pathPattern, few, result.note) &&
                     runUnder(tool, client, order(more), pathPattern, many, result.note);
    ::unlink(pathPattern);
    if (!ran) return result;
    result.counted = !many.empty();
    if (!result.counted) result.note = tool.program + " wrote nothing to read";
    // For example, 5000 calls at 1000 queries and 15000 at 3000 give (15000 - 5000) / 2000 = 5 per
    // query.
    const double queries = more - fewer;
    for (const auto &[item, count] : many) {
        // An item seen only in the larger run has no entry in `few`, and operator[] adds it as
        // zero.
        const double perQuery = (count - few[item]) / queries;
        result.total += perQuery;
        // Items under 0.01 per query still count in the total but are left out of the listing.
        if (perQuery >= 0.01) result.byItem.emplace_back(item, perQuery);
    }
    std::sort(result.byItem.begin(), result.byItem.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    return result;
}

}  // namespace

std::string straceProgram() { return firstExecutable({"/usr/bin/strace", "/bin/strace"}); }
std::string valgrindProgram() { return firstExecutable({"/usr/bin/valgrind", "/bin/valgrind"}); }

PerQueryCount countSyscalls(const std::vector<std::string> &client, const std::string &resource, int warmup,
                            int fewer, int more) {
    if (straceProgram().empty()) return notCounted("strace is not installed");
    const Tool strace{straceProgram(),
                      [](const std::string &path) {
                          return std::vector<std::string>{"-f", "-c", "-o", path, "--"};
                      },
                      readStraceSummary};
    return countPerQuery(strace, client, resource, warmup, fewer, more);
}

PerQueryCount countInstructions(const std::vector<std::string> &client, const std::string &resource, int warmup,
                                int fewer, int more) {
    if (valgrindProgram().empty()) return notCounted("valgrind is not installed");
    const Tool callgrind{valgrindProgram(),
                         [](const std::string &path) {
                             return std::vector<std::string>{"--tool=callgrind", "--quiet",
                                                             "--callgrind-out-file=" + path, "--"};
                         },
                         readCallgrindTotals};
    return countPerQuery(callgrind, client, resource, warmup, fewer, more);
}
