// The exporter's HTTP side against hostile clients on loopback, each while
// a good scraper polls from its own address: every good scrape is answered,
// whatever the others do. How long answers take is the benchmark's
// (bench/exporter), not this test's.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "exporter_child.h"
#include "hostile_clients.h"
#include "sim_process.h"

namespace {

constexpr int goodScrapes = 20;

struct LiveExporter {
    SimProcess simulator;
    std::unique_ptr<ExporterChild> exporter;
    LiveExporter() {
        if (simulator.started()) exporter = startExporter({"--resource", simulator.tcpResource()});
    }
    int port() const { return exporter ? exporter->port : 0; }
};

class ExporterUnderAbuse : public ::testing::TestWithParam<hostile::AbuseKind> {};

TEST_P(ExporterUnderAbuse, EveryGoodScrapeIsAnswered) {
    const LiveExporter live;
    ASSERT_TRUE(live.exporter) << "the exporter did not start";
    const hostile::HostileClients abuse(GetParam().abuse, live.port());
    int answered = 0;
    for (int i = 0; i < goodScrapes; ++i) answered += hostile::scrape(live.port()).has_value() ? 1 : 0;
    EXPECT_EQ(answered, goodScrapes);
    EXPECT_EQ(abuse.echoedStatusLines(), 0) << "a status line carried words of the request";
}

INSTANTIATE_TEST_SUITE_P(Abuses, ExporterUnderAbuse, ::testing::ValuesIn(hostile::abuses),
                         [](const ::testing::TestParamInfo<hostile::AbuseKind> &abuse) {
                             return std::to_string(abuse.index);
                         });

// True once the server has closed `fd` (it reads as the end of the stream).
bool closedByServer(int fd, int waitMs) {
    pollfd entry{fd, POLLIN, 0};
    char byte;
    return ::poll(&entry, 1, waitMs) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

TEST(ExporterHttp, OnePeerGetsABoundedNumberOfConnectionsAndTheOthersAreStillServed) {
    const LiveExporter live;
    ASSERT_TRUE(live.exporter);
    std::vector<int> held;
    for (int i = 0; i < 60; ++i) held.push_back(hostile::connectFrom("127.0.0.9", live.port()));
    // Answered after the server has taken in every connection before it.
    EXPECT_TRUE(hostile::scrape(live.port()).has_value());
    int refused = 0;
    for (const int fd : held) {
        refused += fd < 0 || closedByServer(fd, 0) ? 1 : 0;
        if (fd >= 0) ::close(fd);
    }
    EXPECT_GE(refused, 60 - 16);
}

TEST(ExporterHttp, ARequestThatNeverEndsIsClosedAndNothingOfARequestIsEchoed) {
    const LiveExporter live;
    ASSERT_TRUE(live.exporter);
    const int fd = hostile::connectFrom("127.0.0.9", live.port());
    ASSERT_GE(fd, 0);
    const char start[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_EQ(::send(fd, start, sizeof start - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof start - 1));
    EXPECT_TRUE(closedByServer(fd, 20000)) << "still open after 20 s";
    ::close(fd);

    // A request the server cannot parse may be closed without an answer;
    // any answer's status line is the server's own words.
    const std::pair<const char *, bool> requests[] = {
        {"GET / HTTP/9.9 extra words\r\n\r\n", false},           {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"GET /other HTTP/1.1\r\nHost: x\r\n\r\n", true},         {"PUT /metrics HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"GET /metrics HTTP/1.1 extra\r\nHost: x\r\n\r\n", false}, {"garbage\r\n\r\n", false},
    };
    for (const auto &[request, answered] : requests) {
        SCOPED_TRACE(request);
        const auto answer = hostile::request(live.port(), request);
        EXPECT_TRUE(answer.has_value() || !answered);
        EXPECT_TRUE(!answer || hostile::ownStatusLine(answer->statusLine)) << answer.value_or(hostile::Answer{}).statusLine;
    }
}

}  // namespace
