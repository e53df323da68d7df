// Clients of an HTTP port on loopback, for the exporter's test and
// benchmark: a good scraper that times each answer, and the hostile kinds
// (idle connections, slow headers, garbage request lines, a scrape flood),
// each run on threads of its own from source addresses other than the good
// scraper's 127.0.0.1, until stopped.
#ifndef KORVATEP_TESTS_HOSTILE_CLIENTS_H
#define KORVATEP_TESTS_HOSTILE_CLIENTS_H

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

enum class Abuse { None, IdleConnections, SlowHeaders, GarbageRequests, ScrapeFlood };

struct AbuseKind {
    Abuse abuse;
    const char *name;
};
inline constexpr AbuseKind abuses[] = {
    {Abuse::None, "no abuse"},
    {Abuse::IdleConnections, "200 idle connections"},
    {Abuse::SlowHeaders, "20 slow-header clients"},
    {Abuse::GarbageRequests, "garbage request lines"},
    {Abuse::ScrapeFlood, "a scrape flood (8 clients)"},
};

// One answer to a request sent on a new connection from `source`: its
// status line and body, or nothing when no whole answer came within
// `patience`.
struct Answer {
    std::string statusLine;
    std::string body;
};
std::optional<Answer> request(int port, const std::string &bytes, const char *source = "127.0.0.1",
                              std::chrono::milliseconds patience = std::chrono::seconds(5));

// A good scrape: GET /metrics, answered 200 with the exporter's metrics.
std::optional<Answer> scrape(int port, const char *source = "127.0.0.1");

// A connection from `source` to the port; -1 when it cannot be made within 2 s.
int connectFrom(const char *source, int port);

// A status line made of the server's own words only: "HTTP/1.x NNN Reason".
bool ownStatusLine(const std::string &line);

class HostileClients {
public:
    HostileClients(Abuse abuse, int port);
    ~HostileClients();
    HostileClients(const HostileClients &) = delete;
    HostileClients &operator=(const HostileClients &) = delete;

    // Status lines that were not the server's own words (garbage requests).
    long echoedStatusLines() const { return echoed_; }

private:
    // Each thread reports once it has done its worst, and the constructor
    // waits for all of them, so the abuse is in force when it returns.
    void inForce();

    void idle(int count, int firstPeer);
    void slowHeaders(int count, int firstPeer);
    void garbage(int peer);
    void flood(int peer);

    const int port_;
    std::atomic<bool> stop_{false};
    std::atomic<long> echoed_{0};
    std::atomic<int> inForce_{0};
    std::vector<std::thread> threads_;
};

}  // namespace hostile

#endif
