// chain_refresh: the chain overview's cost.
//
// 1. The time of one full refresh of its rows (every unit's measured V and
//    I, setpoints, output and protection condition: six queries a unit) for
//    2, 8 and 31 units over TCP and over the simulator's pseudo-terminal,
//    made as the panel makes it (the overview's poller, one gateway call per
//    unit, the driver), beside a raw client sending the same query lines one
//    after another, in the same run, rounds taken in turns. Goal: at most
//    1.2 times the raw client's time.
// 2. The front panel's share of a core (all its threads, user + system)
//    with the overview open on 31 units over TCP, beside the same panel with
//    it closed; the panel runs in this process on Qt's offscreen platform.
//    Goal: under 2 % of a core.
//
//   chain_refresh [--rounds N] [--seconds N]
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KORVATEP.h"
#include "app_harness.h"
#include "chain.h"
#include "chain_panel.h"
#include "clients.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "uiruntime_test_seam.h"

namespace {

using Clock = std::chrono::steady_clock;
using chain_view::ChainPoller;
using chain_view::Step;

// The query lines of one unit's refresh, as the driver writes them.
const char *const kUnitQueries[] = {"MEASURE%d:VOLTAGE?", "MEASURE%d:CURRENT?", "SOURCE%d:VOLTAGE?",
                                    "SOURCE%d:CURRENT?",  "OUTPUT%d:STATE?",    "STATUS%d:PROTECTION:CONDITION?"};

std::vector<std::string> unitsArgument(int count) {
    std::string list;
    for (int address = 1; address <= count; ++address)
        list += (list.empty() ? "" : ",") + std::to_string(address) + ":8-125";
    return {"--units", list};
}

double milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The same lines the overview's refresh puts on the wire, one after another.
class RawChainClient {
public:
    RawChainClient(int fd, bool isSocket) : fd_(fd), isSocket_(isSocket) {}
    ~RawChainClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawChainClient(const RawChainClient &) = delete;
    RawChainClient &operator=(const RawChainClient &) = delete;

    bool refresh(int units) {
        for (int unit = 1; unit <= units; ++unit) {
            for (const char *query : kUnitQueries) {
                char line[64];
                const int length = std::snprintf(line, sizeof line, query, unit);
                if (!ask(line, static_cast<std::size_t>(length))) return false;
            }
        }
        return true;
    }

private:
    bool ask(char *line, std::size_t length) {
        std::memcpy(line + length, isSocket_ ? "\r\n" : "\r", isSocket_ ? 3 : 2);
        length += isSocket_ ? 2 : 1;
        const ssize_t put = isSocket_ ? ::send(fd_, line, length, MSG_NOSIGNAL) : ::write(fd_, line, length);
        if (put != static_cast<ssize_t>(length)) return false;
        const char terminator = isSocket_ ? '\n' : '\r';
        char reply[128];
        for (;;) {
            const ssize_t got = isSocket_ ? ::recv(fd_, reply, sizeof reply, 0) : ::read(fd_, reply, sizeof reply);
            if (got <= 0) return false;
            if (reply[got - 1] == terminator) return true;
        }
    }

    int fd_;
    bool isSocket_;
};

// One round of the overview's poller: a refresh of every row, each unit one
// gateway call. The round pacing is passed over by a clock moved ahead.
bool pollerRound(ChainPoller &poller, Clock::time_point &pacing, std::size_t units) {
    pacing += std::chrono::seconds(2);
    for (std::size_t step = 0; step <= units; ++step) {
        if (poller.step(pacing, Clock::now() + ChainPoller::kCallBudget) == Step::RoundFinished) return true;
    }
    return false;
}

void refreshTimes(const std::string &transport, int units, int rounds) {
    SimProcess sim(unitsArgument(units), transport == "pty");
    if (!sim.started()) {
        std::printf("%-4s %2d units: the simulator did not start\n", transport.c_str(), units);
        return;
    }
    const std::string resourceName = transport == "pty" ? sim.ptyResource() : sim.tcpResource();
    Resource resource;
    std::string problem;
    parseResource(resourceName, resource);

    ViSession session = VI_NULL;
    if (KORVATEP_init(resourceName.c_str(), VI_FALSE, VI_FALSE, &session) < 0) {
        std::printf("%-4s %2d units: KORVATEP_init failed\n", transport.c_str(), units);
        return;
    }
    instrSession = session;
    interfaceSel = transport == "pty" ? 2 : 3;
    linkState = LinkState::Connected;
    ChainPoller poller;
    poller.rescan();
    poller.finishScan();
    if (poller.rows().size() != static_cast<std::size_t>(units)) {
        std::printf("%-4s %2d units: the scan found %zu\n", transport.c_str(), units, poller.rows().size());
        KORVATEP_close(session);
        return;
    }

    // The raw client has its own connection (on the pseudo-terminal, after the driver's is closed).
    std::vector<double> ours, raw;
    Clock::time_point pacing = Clock::now();
    const auto timeOurs = [&] {
        const Clock::time_point start = Clock::now();
        const bool ok = pollerRound(poller, pacing, poller.rows().size());
        ours.push_back(milliseconds(Clock::now() - start));
        return ok;
    };
    const auto timeRaw = [&](RawChainClient &client) {
        const Clock::time_point start = Clock::now();
        const bool ok = client.refresh(units);
        raw.push_back(milliseconds(Clock::now() - start));
        return ok;
    };
    bool ok = true;
    if (resource.isSocket) {
        const int fd = connectSocket(resource, problem);
        RawChainClient client(fd, true);
        ok = fd >= 0;
        for (int round = 0; ok && round < rounds; ++round) ok = timeOurs() && timeRaw(client);
        KORVATEP_close(session);
    } else {
        // One stream: the two take turns in blocks, each with the port to itself.
        for (int block = 0; ok && block < 4; ++block) {
            if (block > 0 && KORVATEP_init(resourceName.c_str(), VI_FALSE, VI_FALSE, &session) < 0) break;
            instrSession = session;
            for (int round = 0; ok && round < rounds / 4; ++round) ok = timeOurs();
            KORVATEP_close(session);
            const int fd = openTerminal(resource, problem);
            RawChainClient client(fd, false);
            ok = ok && fd >= 0;
            for (int round = 0; ok && round < rounds / 4; ++round) ok = timeRaw(client);
        }
    }
    if (!ok || ours.empty() || raw.empty()) {
        std::printf("%-4s %2d units: failed %s\n", transport.c_str(), units, problem.c_str());
        return;
    }
    const double oursMedian = median(ours), rawMedian = median(raw);
    std::printf("%-4s %2d units  overview %8.3f ms  raw %8.3f ms  ratio %.2f  (%zu rounds, %d queries each)\n",
                transport.c_str(), units, oursMedian, rawMedian, oursMedian / rawMedian, ours.size(), units * 6);
}

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The panel's share of a core over `seconds`, its event loop running.
double corePercentOver(int seconds) {
    const double cpuBefore = processCpuSeconds();
    const Clock::time_point start = Clock::now();
    ui_seam::processEventsFor(seconds * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return 100.0 * (processCpuSeconds() - cpuBefore) / wall;
}

void panelCpu(int seconds) {
    SimProcess sim(unitsArgument(31));
    if (!sim.started()) {
        std::printf("panel cpu: the simulator did not start\n");
        return;
    }
    double closed = 0, open = 0;
    std::size_t rows = 0;
    app_harness::runQarnelWithArguments({"--resource", sim.tcpResource()}, [&] {
        ui_seam::processEventsFor(2000);  // start-up settles
        closed = corePercentOver(seconds);
        ui_seam::pressButton(mainPanel, MAIN_CHAIN_BUTTON);
        app_harness::processEventsUntil([] { return !chainPoller().scanning(); }, 10000);
        ui_seam::processEventsFor(2000);
        open = corePercentOver(seconds);
        rows = chainPoller().rows().size();
    });
    std::printf("panel, 31 units over TCP, %d s each: overview closed %.2f %% of a core, open %.2f %% (%zu rows)\n",
                seconds, closed, open, rows);
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 40, seconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(4, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::printf("One full refresh of the chain overview (median), against a raw client with the same queries\n");
    for (const char *transport : {"tcp", "pty"}) {
        for (int units : {2, 8, 31}) refreshTimes(transport, units, rounds);
    }
    gateway::startUse();
    resetAppGlobals();
    panelCpu(seconds);
    return 0;
}
