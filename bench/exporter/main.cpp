// exporter_cost: what korvatep-exporter costs while it polls simulated
// supplies at 1 s (share of a core and resident memory, from /proc, over a
// window after start-up); how long a scrape takes while one supply never
// answers; and how long a good scraper waits while hostile clients hit the
// port (idle connections, slow headers, garbage request lines, a scrape
// flood). Scrapes are sequential over loopback, a new connection each, as
// Prometheus's are: median and 99th percentile.
//
//   exporter_cost [--seconds N] [--scrapes N]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_programs.h"
#include "exporter_child.h"
#include "hostile_clients.h"
#include "process_sample.h"
#include "sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loopback port that accepts connections (from the kernel's backlog) and
// never answers.
class SilentPort {
public:
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentPort() { ::close(fd_); }
    std::string resource() const { return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

std::vector<std::string> resourceArguments(const std::vector<std::string> &resources) {
    std::vector<std::string> arguments;
    for (const std::string &resource : resources) arguments.insert(arguments.end(), {"--resource", resource});
    return arguments;
}

void measureCost(const std::string &label, const std::vector<std::string> &resources, int seconds) {
    const auto exporter = startExporter(resourceArguments(resources));
    if (!exporter) {
        std::printf("%-34s the exporter did not start\n", label.c_str());
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the scans at start are done
    ProcessSample before, after;
    const Clock::time_point start = Clock::now();
    if (!sampleProcess(exporter->process.pid(), before)) return;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto answer = hostile::scrape(exporter->port);
    const long bytes = answer ? static_cast<long>(answer->body.size()) : -1;
    if (!sampleProcess(exporter->process.pid(), after)) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-34s %6.2f %% of a core   RSS %5.1f MiB   scrape %ld bytes of metrics\n", label.c_str(),
                100.0 * (after.cpuSeconds - before.cpuSeconds) / elapsed, after.residentMiB, bytes);
    exporter->process.stop();
}

// `scrapes` good scrapes in a row: median and 99th percentile, and how many
// were not answered.
void reportScrapes(const char *label, int port, int scrapes) {
    std::vector<double> milliseconds;
    int failed = 0;
    for (int i = 0; i < scrapes; ++i) {
        const Clock::time_point start = Clock::now();
        if (!hostile::scrape(port)) {
            ++failed;
            continue;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const auto at = [&milliseconds](double share) {
        return milliseconds.empty() ? 0.0
                                    : milliseconds[std::min(milliseconds.size() - 1,
                                                            static_cast<std::size_t>(
                                                                share * static_cast<double>(milliseconds.size())))];
    };
    std::printf("%-44s median %7.2f ms   p99 %7.2f ms   max %7.2f ms   unanswered %d of %d\n", label, at(0.5),
                at(0.99), milliseconds.empty() ? 0.0 : milliseconds.back(), failed, scrapes);
}

void measureScrapes(const std::vector<std::string> &resources, int scrapes) {
    const auto exporter = startExporter(resourceArguments(resources));
    if (!exporter) return;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("%d scrapes, 31 units + 1 silent supply:\n", scrapes);
    for (const hostile::AbuseKind &kind : hostile::abuses) {
        const hostile::HostileClients abuse(kind.abuse, exporter->port);
        reportScrapes(kind.name, exporter->port, scrapes);
    }
    exporter->process.stop();
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = 30, scrapes = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 < argc && option == "--seconds")
            seconds = std::atoi(argv[++i]);
        else if (i + 1 < argc && option == "--scrapes")
            scrapes = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--scrapes N]\n", argv[0]);
            return 2;
        }
    }
    SimProcess chain31({"--units", chainOf(31)});
    std::vector<std::unique_ptr<SimProcess>> pairs;
    for (int i = 0; i < 8; ++i)
        pairs.push_back(std::make_unique<SimProcess>(std::vector<std::string>{"--units", chainOf(2)}));
    std::vector<std::string> pairResources;
    for (const auto &pair : pairs) pairResources.push_back(pair->tcpResource());
    if (!chain31.started() || std::any_of(pairs.begin(), pairs.end(), [](const auto &p) { return !p->started(); })) {
        std::fprintf(stderr, "exporter_cost: korvatep-sim did not start\n");
        return 1;
    }
    std::printf("korvatep-exporter polling at 1 s, over %d s:\n", seconds);
    measureCost("1 supply x 31 units", {chain31.tcpResource()}, seconds);
    measureCost("8 supplies x 2 units", pairResources, seconds);
    SilentPort silent;
    measureScrapes({chain31.tcpResource(), silent.resource()}, scrapes);
    return 0;
}
