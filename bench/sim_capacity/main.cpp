// Capacity of the simulator process, korvatep-sim, measured from outside:
//   - sequential queries/s on one client, over TCP and over the pty;
//   - pipelined queries/s on one TCP client;
//   - 8 clients at once on 8 units of a 31-unit chain, every reply checked
//     against the unit it asked;
//   - system calls the simulator makes per sequential query (strace);
//   - wake-ups per second while idle (context switches of its threads).
// Usage: sim_capacity [--quick]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "child_process.h"
#include "loopback.h"
#include "sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The exact reply expected to *IDN1? from the simulator started with no options; the sequential,
// pipelined and strace runs all compare against it byte for byte.
const std::string identity1 = "Balmique, VQX33-33, SN123456, 2.50, 1.2";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Sequential queries: each sent once the reply to the one before is in.
// Queries per second, or 0 when a reply was wrong or missing.
double sequentialRate(LineLink &link, const std::string &query, const std::string &expected, char terminator,
                      int count) {
    std::string reply;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // The first failed send, missing line or mismatched reply ends the run with 0, which main
        // treats as failure.
        if (!link.send(query) || !link.line(reply, terminator) || reply != expected) return 0.0;
    }
    // Elapsed time includes every round trip: 20000 queries in 0.5 s gives 40000 /s.
    return count / secondsSince(start);
}

// Queries sent back to back by one thread while this one takes the replies.
double pipelinedRate(int port, int count) {
    LineLink link = LineLink::tcp(port);
    if (!link.ok()) return 0.0;
    constexpr int perBatch = 1000;
    std::string batch;
    // Each send carries 1000 queries, so the writer sends count rounded up to a multiple of 1000;
    // for count 1500 it sends 2000, and the reader takes only 1500 replies.
    for (int i = 0; i < perBatch; ++i) batch += "*IDN1?\n";
    const auto start = Clock::now();
    // Writer and reader share link from two threads: send writes no member, and line changes only
    // pending_ and taken_, which send never reads.
    std::thread writer([&] {
        for (int sent = 0; sent < count; sent += perBatch) {
            if (!link.send(batch)) return;
        }
    });
    int good = 0;
    std::string reply;
    for (int i = 0; i < count && link.line(reply, '\n'); ++i) good += reply == identity1;
    const double seconds = secondsSince(start);
    // The writer holds link by reference, so it must be joined before link is destroyed at return.
    writer.join();
    return good == count ? count / seconds : 0.0;
}

struct ChainResult {
    double rate = 0.0;
    long wrong = 0;
};

// Eight clients, each on its own unit of a 31-unit chain, each asking its
// unit's identity and voltage setpoint (set to a value of its own first).
ChainResult eightClientsOnAChain(int perClient) {
    std::string units;
    for (int address = 1; address <= 31; ++address) {
        char entry[32];
        // Address 3 appends ",3:33-33:SNU03"; each unit gets its own serial, so an identity reply
        // from the wrong unit does not match.
        std::snprintf(entry, sizeof entry, "%s%d:33-33:SNU%02d", address > 1 ? "," : "", address, address);
        units += entry;
    }
    SimProcess sim({"--units", units});
    if (!sim.started()) return {};
    // Eight addresses four apart, from 3 up to the last unit, 31.
    const int addresses[] = {3, 7, 11, 15, 19, 23, 27, 31};
    std::atomic<long> wrong = 0;
    std::vector<std::thread> clients;
    const auto start = Clock::now();
    for (int address : addresses) {
        // address is copied because the loop variable changes; sim, wrong and perClient are shared
        // by reference and outlive the threads, which are joined below.
        clients.emplace_back([&, address] {
            LineLink link = LineLink::tcp(sim.port());
            const std::string unit = std::to_string(address);
            char volts[32];
            // Address 7 sets and expects "3.500"; setpoints differ per unit, so a reply routed to
            // another unit counts as wrong.
            std::snprintf(volts, sizeof volts, "%.3f", address * 0.5);
            char identity[64];
            std::snprintf(identity, sizeof identity, "Balmique, VQX33-33, SNU%02d, 2.50, 1.2", address);
            const std::string idQuery = "*IDN" + unit + "?\n";
            const std::string voltQuery = "SOURCE" + unit + ":VOLTAGE?\n";
            std::string reply;
            // A link that failed to connect has descriptor -1, so this send fails and the client's
            // whole share counts as wrong.
            if (!link.send("SOURCE" + unit + ":VOLTAGE " + volts + "\n")) {
                wrong += perClient;
                return;
            }
            // Each pass makes two queries, so i steps by 2; on failure perClient - i queries went
            // unanswered, or one fewer once idQuery's reply is in.
            for (int i = 0; i < perClient; i += 2) {
                if (!link.send(idQuery) || !link.line(reply, '\n')) {
                    wrong += perClient - i;
                    return;
                }
                wrong += reply != identity;
                if (!link.send(voltQuery) || !link.line(reply, '\n')) {
                    wrong += perClient - i - 1;
                    return;
                }
                wrong += reply != volts;
            }
        });
    }
    for (std::thread &client : clients) client.join();
    const double seconds = secondsSince(start);
    // The rate assumes all 8 * perClient replies arrived, and its time includes connecting and
    // setting the setpoints.
    return {8.0 * perClient / seconds, wrong.load()};
}

// Context switches of every thread of the process so far.
long contextSwitches(pid_t pid) {
    // Sums voluntary and nonvoluntary switches over every thread listed in /proc; an unreadable
    // task directory leaves the loop empty and gives 0.
    long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            // rfind with position 0 is a prefix test; atol skips the spaces after the colon.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.substr(line.find(':') + 1).c_str());
        }
    }
    return total;
}

struct Syscalls {
    double perQuery = -1;  // negative: not counted
    double failedPerQuery = 0;
    std::string note;
};

// strace attached to the simulator while `run` makes `queries` queries.
template <typename Run>
Syscalls countSyscalls(pid_t pid, int queries, Run run) {
    Syscalls result;
    if (::access("/usr/bin/strace", X_OK) != 0) {
        result.note = "strace is not installed";
        return result;
    }
    // mkstemp fills in the XXXXXX and creates the file; it is closed at once because strace writes
    // the summary to it by name.
    char summary[] = "/tmp/sim_capacity_strace_XXXXXX";
    const int fd = ::mkstemp(summary);
    if (fd < 0) return result;
    ::close(fd);
    int errors[2];
    // The write end goes to the strace child; closing the parent's copy right after start lets
    // read see end of stream once strace is gone.
    if (::pipe2(errors, O_CLOEXEC) != 0) return result;
    ChildProcess strace;
    strace.start({"/usr/bin/strace", "-f", "-c", "-o", summary, "-p", std::to_string(pid)}, errors[1]);
    ::close(errors[1]);
    std::string said;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Waits up to 10 s, polling 1 s at a time, for strace's output to contain "attached"; a read
    // of 0 or an error stops early.
    while (said.find("attached") == std::string::npos && Clock::now() < deadline) {
        pollfd p{errors[0], POLLIN, 0};
        char chunk[512];
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(errors[0], chunk, sizeof chunk);
        if (n <= 0) break;
        said.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(errors[0]);
    if (said.find("attached") == std::string::npos) {
        result.note = "strace could not attach (ptrace not permitted?)";
        return result;
    }
    // run makes its queries only while strace is attached, so the summary covers them.
    const bool ran = run();
    ::kill(strace.pid(), SIGINT);  // detaches and writes its summary
    strace.waitForExit(Clock::now() + std::chrono::seconds(10));
    std::ifstream in(summary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // The summary row ending in "total" has calls as its fourth field and errors as its fifth
        // when it has six; "100.00 0.012000 2 15000 total" over 5000 queries gives 3.00 per query.
        if (fields.size() >= 5 && fields.back() == "total") {
            result.perQuery = std::atof(fields[3].c_str()) / queries;
            if (fields.size() == 6) result.failedPerQuery = std::atof(fields[4].c_str()) / queries;
        }
    }
    std::filesystem::remove(summary);
    // A wrong reply keeps the count but adds a note, so describe still prints the numbers.
    if (!ran) result.note = "a reply was wrong";
    return result;
}

std::string describe(const Syscalls &calls) {
    if (calls.perQuery < 0) return "not counted: " + calls.note;
    char text[96];
    std::snprintf(text, sizeof text, "%.2f (%.2f of them failed)", calls.perQuery, calls.failedPerQuery);
    return text + (calls.note.empty() ? "" : " " + calls.note);
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int sequential = quick ? 2000 : 20000;
    const int pipelined = quick ? 100000 : 1000000;
    const int perClient = quick ? 2000 : 20000;
    const int idleSeconds = quick ? 1 : 5;

    SimProcess sim({}, true);
    if (!sim.started()) {
        std::fprintf(stderr, "sim_capacity: the simulator did not start\n");
        return 1;
    }
    // Both links stay open through the strace runs and the idle measurement; a link that failed to
    // open gives a rate of 0 at its first send.
    LineLink tcp = LineLink::tcp(sim.port());
    LineLink pty = LineLink::pty(sim.ptyPath());
    const double tcpRate = sequentialRate(tcp, "*IDN1?\n", identity1, '\n', sequential);
    const double ptyRate = sequentialRate(pty, "*IDN1?\r", identity1, '\r', sequential);
    const double pipeRate = pipelinedRate(sim.port(), pipelined);
    // The strace runs reuse the same links, so connecting is not counted.
    const int counted = quick ? 1000 : 5000;
    const Syscalls tcpCalls = countSyscalls(
        sim.pid(), counted, [&] { return sequentialRate(tcp, "*IDN1?\n", identity1, '\n', counted) > 0; });
    const Syscalls ptyCalls = countSyscalls(
        sim.pid(), counted, [&] { return sequentialRate(pty, "*IDN1?\r", identity1, '\r', counted) > 0; });
    // Idle: a TCP client and a pty client connected, neither saying anything.
    const long before = contextSwitches(sim.pid());
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    // Switches over the idle interval, per second: 50 more over 5 s gives 10.0.
    const double wakeups = static_cast<double>(contextSwitches(sim.pid()) - before) / idleSeconds;
    // The chain uses a simulator of its own, started after the idle measurement.
    const ChainResult chain = eightClientsOnAChain(perClient);

    std::printf("korvatep-sim capacity%s\n", quick ? " (quick run)" : "");
    std::printf("  sequential queries, one TCP client:   %9.0f /s   (%d queries)\n", tcpRate, sequential);
    std::printf("  sequential queries, pty:              %9.0f /s   (%d queries)\n", ptyRate, sequential);
    std::printf("  pipelined queries, one TCP client:    %9.0f /s   (%d queries; goal >= 400000)\n", pipeRate,
                pipelined);
    std::printf("  8 clients on 8 units of a 31-unit chain: %6.0f /s in all, %ld wrong or missing replies\n",
                chain.rate, chain.wrong);
    std::printf("  system calls per sequential query, TCP: %s (goal <= 3)\n", describe(tcpCalls).c_str());
    std::printf("  system calls per sequential query, pty: %s (goal <= 3)\n", describe(ptyCalls).c_str());
    std::printf(
        "  idle wake-ups per second:              %6.1f   (over %d s, a TCP and a pty client connected; goal 0)\n",
        wakeups, idleSeconds);
    // Exit status depends only on the rates and the wrong replies; system call counts and wake-ups
    // are printed but never fail the run.
    const bool allRight = tcpRate > 0 && ptyRate > 0 && pipeRate > 0 && chain.wrong == 0;
    return allRight ? 0 : 1;
}
