// query_roundtrip: sequential query round trips against the korvatep-sim
// process, over TCP and over its pseudo-terminal, by a raw client, our VISA
// library, the driver and pyvisa-py, interleaved in rounds so that all of
// them see the same machine. Prints queries/s, p50/p99 latency, the ratio
// to the raw client and the system calls per query.
//
//   query_roundtrip [--queries N] [--rounds R] [--warmup N] [--no-syscalls]
//   query_roundtrip --client raw|visa|driver --resource NAME --queries N [--warmup N]   (one block)
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "block.h"
#include "child_process.h"
#include "sim_process.h"
#include "syscall_count.h"

namespace {

struct Options {
    std::string client;
    std::string resource;
    int queries = 20000;
    int rounds = 5;
    int warmup = 500;
    bool syscalls = true;
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--no-syscalls") {
            options.syscalls = false;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (name == "--client") options.client = value;
        else if (name == "--resource") options.resource = value;
        else if (name == "--queries") options.queries = std::atoi(value.c_str());
        else if (name == "--rounds") options.rounds = std::atoi(value.c_str());
        else if (name == "--warmup") options.warmup = std::atoi(value.c_str());
        else return false;
    }
    return options.queries > 0 && options.rounds > 0 && options.warmup >= 0;
}

const std::vector<std::string> kClients{"raw", "visa", "driver", "pyvisa-py"};

struct BlockResult {
    bool ok = false;
    double queriesPerSecond = 0, p50 = 0, p99 = 0;
    std::string why;  // for "skip" and "fail"
};

std::vector<std::string> blockCommand(const std::string &client, const std::string &resource, int queries,
                                      int warmup) {
    std::vector<std::string> tail{"--resource", resource, "--queries", std::to_string(queries), "--warmup",
                                  std::to_string(warmup)};
    std::vector<std::string> head;
    if (client == "pyvisa-py") head = {"/usr/bin/python3", QUERY_ROUNDTRIP_PYVISA_CLIENT};
    else head = {std::filesystem::read_symlink("/proc/self/exe").string(), "--client", client};
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

BlockResult runBlockProcess(const std::vector<std::string> &command) {
    BlockResult result;
    ChildProcess child;
    if (!child.start(command)) {
        result.why = "did not start";
        return result;
    }
    const auto deadline = ChildProcess::Clock::now() + std::chrono::minutes(5);
    std::string line;
    child.readLine(line, deadline);
    child.waitForExit(deadline);
    std::istringstream words(line);
    std::string verdict;
    words >> verdict;
    if (verdict == "ok") {
        words >> result.queriesPerSecond >> result.p50 >> result.p99;
        result.ok = static_cast<bool>(words);
    }
    if (!result.ok) result.why = line.empty() ? "no result" : line;
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string firstLineOf(const char *path, const std::string &prefix) {
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(prefix)) return line.substr(line.find(':') + 2);
    }
    return "?";
}

void printMachine(const char *when) {
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

struct Transport {
    std::string name;
    std::string resource;
};

int compare(const Options &options) {
    SimProcess simulator({}, true);
    if (!simulator.started()) {
        std::fprintf(stderr, "query_roundtrip: korvatep-sim did not start\n");
        return 1;
    }
    utsname system{};
    uname(&system);
    std::printf("query_roundtrip: %d sequential \"MEASURE1:VOLTAGE?\" queries per block after %d untimed, %d rounds, "
                "clients interleaved\n",
                options.queries, options.warmup, options.rounds);
    std::printf("machine: %ld cores, %s, Linux %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                firstLineOf("/proc/cpuinfo", "model name").c_str(), system.release);
    printMachine("at start");
    const std::vector<Transport> transports{{"tcp", simulator.tcpResource()}, {"pty", simulator.ptyResource()}};

    std::map<std::pair<std::string, std::string>, std::vector<BlockResult>> results;
    for (int round = 0; round < options.rounds; ++round) {
        for (const Transport &transport : transports) {
            for (std::size_t i = 0; i < kClients.size(); ++i) {
                const std::string &client = kClients[(i + static_cast<std::size_t>(round)) % kClients.size()];
                auto &blocks = results[{transport.name, client}];
                if (!blocks.empty() && !blocks.back().ok) continue;  // skipped or failed once: not again
                blocks.push_back(runBlockProcess(blockCommand(client, transport.resource, options.queries, options.warmup)));
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, options.rounds);
    }
    printMachine("after the timed rounds");

    std::printf("\n%-4s %-10s %11s %8s %8s  %-22s %s\n", "", "client", "queries/s", "p50 µs", "p99 µs",
                "× raw: median [range]", "system calls per query");
    for (const Transport &transport : transports) {
        const auto &raw = results[{transport.name, "raw"}];
        for (const std::string &client : kClients) {
            const auto &blocks = results[{transport.name, client}];
            std::printf("%-4s %-10s ", transport.name.c_str(), client.c_str());
            if (blocks.empty() || !blocks.back().ok) {
                std::printf("%s\n", blocks.empty() ? "not run" : blocks.back().why.c_str());
                continue;
            }
            std::vector<double> rates, p50s, p99s, ratios;
            for (std::size_t round = 0; round < blocks.size(); ++round) {
                rates.push_back(blocks[round].queriesPerSecond);
                p50s.push_back(blocks[round].p50);
                p99s.push_back(blocks[round].p99);
                if (round < raw.size() && raw[round].ok) ratios.push_back(blocks[round].queriesPerSecond / raw[round].queriesPerSecond);
            }
            char ratioText[40] = "-";
            if (!ratios.empty()) {
                std::snprintf(ratioText, sizeof ratioText, "%.3f [%.3f-%.3f]", median(ratios),
                              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
            }
            std::printf("%11.0f %8.1f %8.1f  %-22s ", median(rates), median(p50s), median(p99s), ratioText);
            if (!options.syscalls) {
                std::printf("(not counted)\n");
                continue;
            }
            const SyscallsPerQuery calls = countSyscalls(
                [&](int queries) { return blockCommand(client, transport.resource, queries, options.warmup); }, 1000, 3000);
            if (!calls.counted) {
                std::printf("(%s)\n", calls.note.c_str());
                continue;
            }
            std::printf("%.2f (", calls.total);
            for (std::size_t i = 0; i < calls.byCall.size(); ++i)
                std::printf("%s%s %.2f", i ? ", " : "", calls.byCall[i].first.c_str(), calls.byCall[i].second);
            std::printf(")\n");
            std::fflush(stdout);
        }
    }
    std::printf("\nqueries/s, p50 and p99: medians over the rounds; × raw: each round's rate over the raw client's "
                "in the same round.\nsystem calls: strace -f -c of the client alone, (calls at 3000 queries - calls "
                "at 1000) / 2000.\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--queries N] [--rounds R] [--warmup N] [--no-syscalls]\n"
                             "       %s --client raw|visa|driver --resource NAME --queries N [--warmup N]\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!options.client.empty()) return runBlock(options.client, options.resource, options.queries, options.warmup);
    return compare(options);
}
