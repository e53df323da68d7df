/*
 * Counts system calls per query by running the client under strace -f -c twice, once with `fewer`
 * queries and once with `more`, and dividing the difference of the per-call counts by the
 * difference of the query counts. countSyscalls makes a temporary file for strace's summary;
 * runUnderStrace runs each block, checks its reply and exit, and reads the file with readSummary.
 * The result lists calls by frequency.
 */
#include "syscall_count.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "child_process.h"

namespace {

using Counts = std::map<std::string, long>;

constexpr auto kBlockTimeLimit = std::chrono::minutes(5);

// The "calls" column of strace's summary table, by system call.
Counts readSummary(const std::string &path) {
    Counts counts;
    std::ifstream summary(path);
    std::string line;
    while (std::getline(summary, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        if (fields.size() < 5 || fields.back() == "total" || fields[0].starts_with("-") || fields[0] == "%") continue;
        // Counts stay integers here; division happens only after subtracting the two runs.
        counts[fields.back()] += std::atol(fields[3].c_str());
    }
    return counts;
}

bool runUnderStrace(const std::vector<std::string> &client, const std::string &order, const std::string &summaryPath,
                    Counts &counts, std::string &problem) {
    // strace's -f follows child processes too, so a client that forks is counted whole.
    std::vector<std::string> argv{straceProgram(), "-f", "-c", "-o", summaryPath, "--"};
    argv.insert(argv.end(), client.begin(), client.end());
    ChildProcess child;
    if (!child.start(argv)) {
        problem = "strace did not start";
        return false;
    }
    child.writeLine(order);
    child.closeStdin();
    // The reply and the exit share one deadline of kBlockTimeLimit.
    const auto deadline = ChildProcess::Clock::now() + kBlockTimeLimit;
    std::string result;
    child.readLine(result, deadline);
    const bool ended = child.waitForExit(deadline) == 0;
    // A run counts only with an "ok" reply and an exit status of zero.
    if (!result.starts_with("ok") || !ended) {
        problem = "under strace the client said \"" + result + "\"";
        return false;
    }
    counts = readSummary(summaryPath);
    return true;
}

}  // namespace

std::string straceProgram() {
    for (const char *candidate : {"/usr/bin/strace", "/bin/strace"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

SyscallsPerQuery countSyscalls(const std::vector<std::string> &client, const std::string &resource, int warmup,
                               int fewer, int more) {
    SyscallsPerQuery result;
    if (straceProgram().empty()) {
        result.note = "strace is not installed";
        return result;
    }
    char pathPattern[] = "/tmp/query_roundtrip_strace_XXXXXX";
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
    // One file serves both runs: the first summary is read before the second run overwrites it.
    const bool ran = runUnderStrace(client, order(fewer), pathPattern, few, result.note) &&
                     runUnderStrace(client, order(more), pathPattern, many, result.note);
    ::unlink(pathPattern);
    if (!ran) return result;
    // Set once both runs succeed, even if the summary held no calls.
    result.counted = true;
    const double queries = more - fewer;
    for (const auto &[call, count] : many) {
        // The long subtraction happens first, then the division by the query difference: 4000
        // extra calls over 2000 extra queries give 2.
        const double perQuery = static_cast<double>(count - few[call]) / queries;
        result.total += perQuery;
        // Calls under 0.01 per query are left out of byCall but still added to the total.
        if (perQuery >= 0.01) result.byCall.emplace_back(call, perQuery);
    }
    std::sort(result.byCall.begin(), result.byCall.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    return result;
}
