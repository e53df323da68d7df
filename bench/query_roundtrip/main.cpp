// query_roundtrip: sequential query round trips against the korvatep-sim
// process, over TCP and over its pseudo-terminal, by a raw client, our VISA
// library, the driver and pyvisa-py. Each client is a process of its own,
// started once; the clients take turns in short blocks, round after round,
// so that on a busy machine they all meet the same conditions. Prints
// queries/s, p50/p99 latency and the ratio to the raw client; the client's
// CPU time per query (user + system, getrusage) and its ratio to the raw
// client's, which tells the clients apart where a loopback round trip's
// scheduling hides their own cost in the rate; and, counted by tools so
// that load does not move them, the system calls and the user-space
// instructions per query.
//
//   query_roundtrip [--queries N] [--rounds R] [--warmup N] [--no-syscalls] [--no-instructions]
//   query_roundtrip --client raw|visa|driver     (one client; client_loop.h)
#include <sys/utsname.h>
#include <unistd.h>
#include <csignal>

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

#include "child_process.h"
#include "client_loop.h"
#include "sim_process.h"
#include "per_query_count.h"

namespace {

struct Options {
    std::string client;
    // Short blocks in many rounds: on a busy machine the clients then meet
    // the same conditions, and the ratios hold.
    int queries = 1000;
    int rounds = 20;
    int warmup = 200;
    bool syscalls = true;
    bool instructions = true;
};

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--no-syscalls" || name == "--no-instructions") {
            (name == "--no-syscalls" ? options.syscalls : options.instructions) = false;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (name == "--client")
            options.client = value;
        else if (name == "--queries")
            options.queries = std::atoi(value.c_str());
        else if (name == "--rounds")
            options.rounds = std::atoi(value.c_str());
        else if (name == "--warmup")
            options.warmup = std::atoi(value.c_str());
        else
            return false;
    }
    return options.queries > 0 && options.rounds > 0 && options.warmup >= 0;
}

const std::vector<std::string> kClients{"raw", "visa", "driver", "pyvisa-py"};

// Instructions are counted exactly, so a few hundred queries tell; under
// valgrind a query takes some fifty times as long.
constexpr int kInstructionQueriesFewer = 200;
constexpr int kInstructionQueriesMore = 600;

struct BlockResult {
    bool ok = false;
    double queriesPerSecond = 0;
    double cpuPerQuery = 0;  // µs, user + system of the client
    std::string why;  // for "skip" and "fail"
};

std::vector<std::string> clientCommand(const std::string &client) {
    if (client == "pyvisa-py") return {"/usr/bin/python3", QUERY_ROUNDTRIP_PYVISA_CLIENT};
    return {std::filesystem::read_symlink("/proc/self/exe").string(), "--client", client};
}

// One order to a client and its answer, "ok" and the numbers after it.
bool ask(ChildProcess &client, const std::string &order, std::vector<double> &numbers, std::string &answer) {
    numbers.clear();
    answer = "no answer";
    if (!client.writeLine(order) || !client.readLine(answer, ChildProcess::Clock::now() + std::chrono::minutes(5)))
        return false;
    std::istringstream words(answer);
    std::string verdict;
    words >> verdict;
    for (double number; words >> number;) numbers.push_back(number);
    return verdict == "ok";
}

// The value a fraction `q` of the way up the sorted values (0.5: the median).
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

double median(const std::vector<double> &values) { return quantile(values, 0.5); }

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
    std::printf(
        "query_roundtrip: \"MEASURE1:VOLTAGE?\" in blocks of %d sequential queries after %d untimed, "
        "%d rounds, the clients taking turns\n",
        options.queries, options.warmup, options.rounds);
    std::printf("machine: %ld cores, %s, Linux %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                firstLineOf("/proc/cpuinfo", "model name").c_str(), system.release);
    printMachine("at start");
    const std::vector<Transport> transports{{"tcp", simulator.tcpResource()}, {"pty", simulator.ptyResource()}};

    std::map<std::string, ChildProcess> processes;
    for (const std::string &client : kClients) processes[client].start(clientCommand(client));
    std::map<std::pair<std::string, std::string>, std::vector<BlockResult>> results;
    std::vector<double> numbers;
    for (int round = 0; round < options.rounds; ++round) {
        for (const Transport &transport : transports) {
            for (std::size_t i = 0; i < kClients.size(); ++i) {
                const std::string &client = kClients[(i + static_cast<std::size_t>(round)) % kClients.size()];
                auto &blocks = results[{transport.name, client}];
                if (!blocks.empty() && !blocks.back().ok) continue;  // skipped or failed once: not again
                BlockResult block;
                const std::string order = "run " + transport.resource + " " + std::to_string(options.queries) + " " +
                                          std::to_string(options.warmup);
                block.ok = ask(processes[client], order, numbers, block.why) && numbers.size() == 2;
                if (block.ok) {
                    block.queriesPerSecond = numbers[0];
                    block.cpuPerQuery = numbers[1];
                }
                blocks.push_back(block);
            }
        }
        if ((round + 1) % 10 == 0 || round + 1 == options.rounds)
            std::fprintf(stderr, "round %d of %d done\n", round + 1, options.rounds);
    }
    printMachine("after the timed rounds");

    // Rates, latencies and CPU time, from the interleaved rounds.
    std::printf("\n%-4s %-10s %11s %8s %8s  %-22s %9s  %s\n", "", "client", "queries/s", "p50 µs", "p99 µs",
                "× raw [quartiles]", "CPU µs/q", "CPU × raw [quartiles]");
    std::map<std::pair<std::string, std::string>, double> cpuRatios;
    for (const Transport &transport : transports) {
        const auto &raw = results[{transport.name, "raw"}];
        for (const std::string &client : kClients) {
            const auto &blocks = results[{transport.name, client}];
            std::printf("%-4s %-10s ", transport.name.c_str(), client.c_str());
            if (blocks.empty() || !blocks.back().ok) {
                std::printf("%s\n", blocks.empty() ? "not run" : blocks.back().why.c_str());
                continue;
            }
            std::vector<double> rates, ratios, cpu, cpuRatio;
            for (std::size_t round = 0; round < blocks.size(); ++round) {
                rates.push_back(blocks[round].queriesPerSecond);
                cpu.push_back(blocks[round].cpuPerQuery);
                if (round < raw.size() && raw[round].ok) {
                    ratios.push_back(blocks[round].queriesPerSecond / raw[round].queriesPerSecond);
                    if (raw[round].cpuPerQuery > 0) cpuRatio.push_back(blocks[round].cpuPerQuery / raw[round].cpuPerQuery);
                }
            }
            std::string answer;
            double p50 = 0, p99 = 0;
            if (ask(processes[client], "latency " + transport.resource, numbers, answer) && numbers.size() == 2) {
                p50 = numbers[0];
                p99 = numbers[1];
            }
            auto spread = [](const std::vector<double> &values) {
                char text[40] = "-";
                if (!values.empty())
                    std::snprintf(text, sizeof text, "%.3f [%.3f-%.3f]", median(values), quantile(values, 0.25),
                                  quantile(values, 0.75));
                return std::string(text);
            };
            if (!cpuRatio.empty()) cpuRatios[{transport.name, client}] = median(cpuRatio);
            std::printf("%11.0f %8.1f %8.1f  %-22s %9.2f  %s\n", median(rates), p50, p99, spread(ratios).c_str(),
                        median(cpu), spread(cpuRatio).c_str());
        }
    }
    std::fflush(stdout);
    for (auto &[client, process] : processes) {
        process.closeStdin();
        process.waitForExit(ChildProcess::Clock::now() + std::chrono::seconds(10));
    }

    // Counted per query: these hold whatever the load.
    if (options.syscalls || options.instructions) {
        std::printf("\n%-4s %-10s %-50s %s\n", "", "client", "system calls per query",
                    "instructions per query (user space)");
        for (const Transport &transport : transports) {
            for (const std::string &client : kClients) {
                const auto &blocks = results[{transport.name, client}];
                if (blocks.empty() || !blocks.back().ok) continue;
                std::printf("%-4s %-10s ", transport.name.c_str(), client.c_str());
                std::string calls = "(not counted)";
                if (options.syscalls) {
                    const PerQueryCount counted =
                        countSyscalls(clientCommand(client), transport.resource, options.warmup, 1000, 3000);
                    calls = counted.counted ? "" : "(" + counted.note + ")";
                    if (counted.counted) {
                        char text[64];
                        std::snprintf(text, sizeof text, "%.2f (", counted.total);
                        calls = text;
                        for (std::size_t i = 0; i < counted.byItem.size(); ++i) {
                            std::snprintf(text, sizeof text, "%s%s %.2f", i ? ", " : "",
                                          counted.byItem[i].first.c_str(), counted.byItem[i].second);
                            calls += text;
                        }
                        calls += ")";
                    }
                }
                std::printf("%-50s ", calls.c_str());
                std::fflush(stdout);
                if (options.instructions) {
                    const PerQueryCount counted = countInstructions(clientCommand(client), transport.resource, 50,
                                                                    kInstructionQueriesFewer, kInstructionQueriesMore);
                    if (counted.counted)
                        std::printf("%.0f\n", counted.total);
                    else
                        std::printf("(%s)\n", counted.note.c_str());
                } else {
                    std::printf("(not counted)\n");
                }
                std::fflush(stdout);
            }
        }
    }

    std::printf("\ngoals (CPU per query, median of the rounds' ratios):");
    const std::vector<std::pair<std::string, double>> goals{{"visa", 1.05}, {"driver", 1.10}};
    for (const Transport &transport : transports) {
        for (const auto &[client, limit] : goals) {
            const auto found = cpuRatios.find({transport.name, client});
            if (found == cpuRatios.end()) continue;
            std::printf(" %s %s %.3f (≤ %.2f: %s);", transport.name.c_str(), client.c_str(), found->second, limit,
                        found->second <= limit ? "met" : "not met");
        }
    }
    std::printf("\n");
    std::printf(
        "\nqueries/s: median over the rounds; p50, p99: over every timed query; × raw: each round's rate "
        "over the raw client's in the same round, median and quartiles over the rounds.\n"
        "CPU µs/q: user + system time of the client process (getrusage) over a block's timed queries, median over "
        "the rounds; CPU × raw: as × raw, for the CPU time.\n"
        "system calls: strace -f -c of the client alone, (calls at 3000 queries - calls at 1000) / 2000.\n"
        "instructions: valgrind --tool=callgrind of the client alone, user space, (at %d queries - at %d) / %d.\n",
        kInstructionQueriesMore, kInstructionQueriesFewer, kInstructionQueriesMore - kInstructionQueriesFewer);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--queries N] [--rounds R] [--warmup N] [--no-syscalls] [--no-instructions]\n"
                     "       %s --client raw|visa|driver\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (!options.client.empty()) return serveOrders(options.client);
    // A client that ended is an answer missing, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    return compare(options);
}
