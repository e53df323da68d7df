// The running simulator over real loopback sockets and a real
// pseudo-terminal: concurrent clients, serial framing, the line bound, the
// fault options, stored settings across a restart, and how it ends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "child_process.h"
#include "loopback_client.h"
#include "sim_process.h"

namespace {

const std::string unit1Identity = "Balmique, VQX33-33, SN123456, 2.50, 1.2";
const std::string unit2Identity = "Balmique, VQX8-125, SN987654, 2.50, 1.2";

// Three TCP clients share one simulator. The instrument state is shared among them, but each
// client keeps its own partial line and its own replies.
TEST(Transport, ConcurrentClientsAreServedIndependentlyOnOneInstrument) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    std::vector<LineClient> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(LineClient::tcp(sim.port()));
    for (const LineClient &client : clients) ASSERT_TRUE(client.connected());

    // The unterminated "*ID" stays in client 1's buffer until the "N1?\r\n" sent below completes
    // it as "*IDN1?\r\n". That is why client 1 gets the first unit's identity.
    ASSERT_TRUE(clients[1].send("*ID"));  // a half line waits while the others are served
    // Within one line, the setpoint before the ';' is applied before the query after it, so the
    // query reads back 3.000 with three decimals.
    ASSERT_TRUE(clients[0].send("SOURCE2:VOLTAGE 3.000000;VOLTAGE?\r\n"));
    EXPECT_EQ(clients[0].readUntil('\n'), "3.000\n");
    // Client 2 never set unit 2's voltage, yet it reads the 3.000 that client 0 set.
    ASSERT_TRUE(clients[2].send("SOURCE2:VOLTAGE?\r\n"));
    EXPECT_EQ(clients[2].readUntil('\n'), "3.000\n");
    ASSERT_TRUE(clients[1].send("N1?\r\n"));
    // Client 0 is answered before client 1 even though client 1's query went out first. Each reply
    // goes only to the connection that asked.
    ASSERT_TRUE(clients[0].send("*IDN2?\n"));
    EXPECT_EQ(clients[0].readUntil('\n'), unit2Identity + "\n");
    EXPECT_EQ(clients[1].readUntil('\n'), unit1Identity + "\n");
}

TEST(Transport, ClientLeavingMidLineDisturbsNoOther) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    LineClient staying = LineClient::tcp(sim.port());
    {
        LineClient leaving = LineClient::tcp(sim.port());
        // The first line, up to the '\n', is complete and runs. The trailing "SOURCE1:VOL" is
        // still unfinished when this client goes away at the end of the block.
        ASSERT_TRUE(leaving.send("SOURCE1:VOLTAGE 9;*IDN1?\nSOURCE1:VOL"));
        EXPECT_EQ(leaving.readUntil('\n'), unit1Identity + "\n");
    }
    // Reading 9.000 here shows that the leaving client's complete line took effect. It also shows
    // that its unfinished fragment was neither run nor joined onto this client's input.
    ASSERT_TRUE(staying.send("SOURCE1:VOLTAGE?\n"));
    EXPECT_EQ(staying.readUntil('\n'), "9.000\n");
}

TEST(Transport, ClientThatNeverReadsIsDroppedWithoutHoldingUpTheOthers) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    LineClient flooding = LineClient::tcp(sim.port());
    LineClient other = LineClient::tcp(sim.port());
    // floodedBytes counts what the flooding thread got through. cutOff records the first failed
    // send, which this test takes to mean the simulator dropped that connection.
    std::atomic<std::size_t> floodedBytes = 0;
    std::atomic<bool> cutOff = false;
    std::thread flood([&] {
        std::string queries;
        // Each batch is 10000 seven-byte queries, 70000 bytes, whose replies the flooding client
        // never reads.
        for (int i = 0; i < 10000; ++i) queries += "*IDN1?\n";
        // At most 256 batches, about 17.9 MB, so the thread ends even if every send succeeds.
        for (int i = 0; i < 256; ++i) {  // bounded, should the simulator never drop it
            if (!flooding.send(queries)) {
                cutOff = true;
                return;
            }
            floodedBytes += queries.size();
        }
    });
    while (floodedBytes < (1u << 20) && !cutOff) std::this_thread::yield();
    ASSERT_TRUE(other.send("*IDN2?\n"));
    EXPECT_EQ(other.readUntil('\n'), unit2Identity + "\n");
    // The join comes before the check on cutOff. If no send ever failed, the thread returns after
    // all 256 batches and the expectation fails.
    flood.join();
    EXPECT_TRUE(cutOff);
}

TEST(Transport, PseudoTerminalUsesCarriageReturnFraming) {
    // A true second argument is used by every pseudo-terminal test here, together with ptyPath.
    SimProcess sim({}, true);
    ASSERT_TRUE(sim.started());
    LineClient line = LineClient::pty(sim.ptyPath());
    ASSERT_TRUE(line.connected());
    ASSERT_TRUE(line.send("*IDN1?\r"));
    // On the pseudo-terminal the reply ends with '\r' rather than the '\n' used over TCP.
    EXPECT_EQ(line.readUntil('\r'), unit1Identity + "\r");
    sim.command("SOURCE1:VOLTAGE 2.5");  // over TCP, on the same instrument
    ASSERT_TRUE(line.send("SOURCE1:VOLTAGE?\r"));
    // Reading 2.500 shows that the pseudo-terminal and TCP reach the same instrument state.
    EXPECT_EQ(line.readUntil('\r'), "2.500\r");
}

// The one timing check of the line's pace. Its lower bound holds on any
// machine; a loaded one can only make a reply later, so the quickest of a
// few tries is the one held to the upper bound.
TEST(Transport, PacedPseudoTerminalDeliversAReplyAtTheSerialRate) {
    constexpr double baud = 19200.0;
    // Ten bit times per character: at 19200 baud, 10 * 1000 / 19200 ≈ 0.521 ms.
    constexpr double characterMs = 10.0 * 1000.0 / baud;
    const std::string query = "*IDN1?\r";
    constexpr std::size_t replyCharacters = 100;  // 99 padded, and the CR
    SimProcess sim({"--baud", "19200", "--overlong-reply", std::to_string(replyCharacters - 1)}, true);
    ASSERT_TRUE(sim.started());
    LineClient line = LineClient::pty(sim.ptyPath());
    ASSERT_TRUE(line.connected());
    // The first attempt's time always replaces this starting value.
    double quickestMs = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(line.send(query));
        ASSERT_EQ(line.readBytes(replyCharacters).size(), replyCharacters);
        const double totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
        // The query's own characters are taken at the same pace before it is answered.
        const double replyMs = totalMs - static_cast<double>(query.size()) * characterMs;
        // The floor is 0.9 * 100 * 0.521 ≈ 46.9 ms. It is checked on every attempt, since a slow
        // machine can only add time.
        EXPECT_GE(replyMs, 0.9 * replyCharacters * characterMs) << "attempt " << attempt;
        quickestMs = std::min(quickestMs, replyMs);
    }
    // The tolerance is a tenth of the ideal time, about ±5.2 ms.
    EXPECT_NEAR(quickestMs, replyCharacters * characterMs, 0.1 * replyCharacters * characterMs);  // 52 ms
}

TEST(Transport, PseudoTerminalServesOneClientAfterAnother) {
    SimProcess sim({}, true);
    ASSERT_TRUE(sim.started());
    for (int i = 0; i < 2; ++i) {
        // Each pass opens the pseudo-terminal anew. The second pass shows that a later client is
        // answered after an earlier one.
        LineClient line = LineClient::pty(sim.ptyPath());
        ASSERT_TRUE(line.send("*IDN2?\r"));
        EXPECT_EQ(line.readUntil('\r'), unit2Identity + "\r");
    }
}

TEST(Transport, PseudoTerminalForgetsWhatAClientLeftUnread) {
    SimProcess sim({}, true);
    ASSERT_TRUE(sim.started());
    {
        LineClient leaving = LineClient::pty(sim.ptyPath());
        ASSERT_TRUE(leaving.send("*IDN1?\r"));
        // The reply has arrived before the client closes, so there is something left unread to
        // forget.
        ASSERT_TRUE(leaving.readable());  // answered, and left unread
    }
    // Two exchanges in a row over TCP: the second runs in a later turn of the
    // simulator's loop than the close, which it has then seen.
    sim.command("*IDN1?");
    sim.command("*IDN1?");
    LineClient next = LineClient::pty(sim.ptyPath());
    ASSERT_TRUE(next.send("*IDN2?\r"));
    // If the unread first-unit reply had been kept, reading up to '\r' would return it here
    // instead of the second unit's identity.
    EXPECT_EQ(next.readUntil('\r'), unit2Identity + "\r");
}

TEST(Transport, OverlongLineIsRefusedAndTheSimulatorCarriesOn) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    LineClient client = LineClient::tcp(sim.port());
    const std::string chunk(64 * 1024, 'A');
    // Sixteen 64 KiB chunks send 1 MiB of 'A' with no terminator.
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(client.send(chunk));
    // The '\n' ends the overlong line. The error query that follows reports the overrun instead of
    // any reply to that line.
    ASSERT_TRUE(client.send("\nSYSTEM:ERROR?\n"));
    EXPECT_EQ(client.readUntil('\n'), "-363,\"Input buffer overrun\"\n");
    // After the overrun, the same connection still runs commands.
    ASSERT_TRUE(client.send("*IDN1?\n"));
    EXPECT_EQ(client.readUntil('\n'), unit1Identity + "\n");
}

TEST(Faults, DelayedRepliesStillArriveInOrder) {
    // Each reply is held back by the delay value, and later replies still follow earlier ones.
    SimProcess sim({"--delay-ms", "50"});
    ASSERT_TRUE(sim.started());
    LineClient client = LineClient::tcp(sim.port());
    ASSERT_TRUE(client.send("*IDN1?\n*IDN2?\n"));
    EXPECT_EQ(client.readUntil('\n'), unit1Identity + "\n");
    EXPECT_EQ(client.readUntil('\n'), unit2Identity + "\n");
}

TEST(Faults, NeverAnsweredQueryIsSkipped) {
    // The pattern has no unit number, yet it matches "MEASURE1:VOLTAGE?" below, which gets no
    // reply at all.
    SimProcess sim({"--never-answer", "MEASURE:VOLTAGE?"});
    ASSERT_TRUE(sim.started());
    LineClient client = LineClient::tcp(sim.port());
    ASSERT_TRUE(client.send("MEASURE1:VOLTAGE?\r\n*IDN1?\r\n"));
    EXPECT_EQ(client.readUntil('\n'), unit1Identity + "\n");  // the first reply is the second query's
}

TEST(Faults, ConnectionClosesAfterNLines) {
    // After two lines the connection is closed, so the third query on it is never answered.
    SimProcess sim({"--close-after", "2"});
    ASSERT_TRUE(sim.started());
    LineClient client = LineClient::tcp(sim.port());
    ASSERT_TRUE(client.send("*IDN1?\n*IDN2?\n*IDN1?\n"));
    EXPECT_EQ(client.readUntil('\n'), unit1Identity + "\n");
    EXPECT_EQ(client.readUntil('\n'), unit2Identity + "\n");
    EXPECT_TRUE(client.closedByPeer());
    // command opens a separate connection, which the close count does not carry over to.
    EXPECT_EQ(sim.command("*IDN2?"), unit2Identity);  // a new connection is served afresh
}

TEST(Faults, GarbageReply) {
    SimProcess sim({"--garbage", "1"});
    ASSERT_TRUE(sim.started());
    LineClient client = LineClient::tcp(sim.port());
    ASSERT_TRUE(client.send("*IDN1?\n"));
    const std::string reply = client.readUntil('\n');
    ASSERT_FALSE(reply.empty());
    // The garbled reply holds none of the identity text and contains a 0xff byte.
    EXPECT_EQ(reply.find("Balmique"), std::string::npos);
    EXPECT_NE(reply.find('\xff'), std::string::npos);
}

TEST(Faults, OverlongReply) {
    SimProcess sim({"--overlong-reply", "200"});
    ASSERT_TRUE(sim.started());
    LineClient client = LineClient::tcp(sim.port());
    ASSERT_TRUE(client.send("SOURCE1:CURRENT?\n"));
    // With 200 padded characters plus the '\n', the reply is 201 bytes. The first 128 begin with
    // the value and a '#'.
    const std::string reply = client.readBytes(128);
    EXPECT_EQ(reply.rfind("33.000;#", 0), 0u);
    // 201 − 128 = 73 bytes remain, the newline included.
    EXPECT_EQ(client.readUntil('\n').size(), 73u);  // the rest, left for the next read
}

TEST(StoredSettings, SurviveARestart) {
    // mkdtemp replaces the six X's in place, so pattern then names the new directory.
    char pattern[] = "/tmp/korvatep-sim-state-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string stateFile = std::string(pattern) + "/supply.state";
    {
        SimProcess sim({"--state-file", stateFile});
        ASSERT_TRUE(sim.started());
        // The calibration values are written, then unlocked with the quoted code, stored and
        // locked. A network address, a calibration date and a plain setpoint are set as well.
        for (const char *line :
             {"CALIBRATE1:INITIAL:VOLTAGE 6.000000", "CALIBRATE1:INITIAL:CURRENT 2.000000",
              "CALIBRATE1:INITIAL:VOLTAGE:PROTECTION 30.000000", "CALIBRATE1:UNLOCK \"7391\"", "CALIBRATE1:STORE",
              "CALIBRATE1:LOCK", "SYST2:NET:IP 10.9.8.7", "CAL2:MOD:NEXTCALDATE 1 7 2027", "SOURCE1:VOLTAGE 1.5"})
            sim.command(line);
        // "No error" confirms that every line above was accepted before the process is ended.
        EXPECT_EQ(sim.command("SYSTEM:ERROR?"), "0,\"No error\"");
    }  // killed by SIGTERM
    SimProcess restarted({"--state-file", stateFile});
    ASSERT_TRUE(restarted.started());
    EXPECT_EQ(restarted.command("SOURCE1:VOLTAGE?"), "6.000");  // the power-on value, not the last setpoint
    EXPECT_EQ(restarted.command("CALIBRATE1:INITIAL:CURRENT?"), "2.000");
    EXPECT_EQ(restarted.command("SYST2:NET:IP?"), "10.9.8.7");
    EXPECT_EQ(restarted.command("CAL2:MOD:NEXTCALDATE?"), "1 7 2027");
    // Stopping first means the state file is no longer held when the directory is removed.
    restarted.stop();
    std::filesystem::remove_all(pattern);
}

// Standard error of a child, on a pipe the test reads, or leaves unread.
class ErrorPipe {
public:
    // Both ends are close-on-exec. The write end is passed to a child as its standard error
    // through writeEnd.
    ErrorPipe() { ::pipe2(fds_, O_CLOEXEC); }
    ~ErrorPipe() {
        for (int fd : fds_) ::close(fd);
    }
    int writeEnd() const { return fds_[1]; }
    // What arrives until it holds `text` (true) or the deadline passes.
    bool waitFor(const std::string &text, std::string &seen) {
        const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(10);
        while (seen.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
            pollfd p{fds_[0], POLLIN, 0};
            // A deadline that has already passed, a poll error or a poll timeout all end the wait
            // with false.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[4096];
            const ssize_t n = ::read(fds_[0], chunk, sizeof chunk);
            // A read error or end of file also gives up, whatever has been collected so far.
            if (n <= 0) return false;
            seen.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    // These stay -1 until pipe2 fills them in.
    int fds_[2] = {-1, -1};
};

// Starts the simulator as a plain child and waits for "ready"; the port it
// listens on, or 0.
int startSimulator(ChildProcess &child, std::vector<std::string> arguments, int stderrFd = -1) {
    // Port 0 lets the system choose a free port. The chosen port is then read from the child's
    // output.
    arguments.insert(arguments.begin(), {KORVATEP_SIM_PATH, "--listen", "127.0.0.1:0"});
    if (!child.start(arguments, stderrFd)) return 0;
    int port = 0;
    std::string line;
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(10);
    // Output lines are read until "ready" or the deadline. A line starting "tcp " carries the port
    // as its last space-separated field, so one ending " 40123" gives 40123.
    while (line != "ready" && child.readLine(line, deadline)) {
        if (line.rfind("tcp ", 0) == 0) port = std::stoi(line.substr(line.rfind(' ') + 1));
    }
    // A port seen without a later "ready" still yields 0.
    return line == "ready" ? port : 0;
}

TEST(Lifetime, EndsWithItsStandardInputWhenAskedAndSaysWhy) {
    ErrorPipe errors;
    ChildProcess child;
    // Only with this option does the end of standard input stop the simulator. Its reason goes to
    // the pipe.
    ASSERT_GT(startSimulator(child, {"--exit-on-stdin-eof"}, errors.writeEnd()), 0);
    child.closeStdin();
    // The end of standard input is an orderly stop, with exit status 0.
    EXPECT_EQ(child.waitForExit(ChildProcess::Clock::now() + std::chrono::seconds(10)), 0);
    std::string seen;
    EXPECT_TRUE(errors.waitFor("ending: standard input ended", seen)) << seen;
}

TEST(Lifetime, KeepsServingWhenItsStandardInputEnds) {
    ChildProcess child;
    const int port = startSimulator(child, {});
    ASSERT_GT(port, 0);
    child.closeStdin();
    // Two connections in turn show that the simulator is still serving after it has seen its input
    // end.
    for (int i = 0; i < 2; ++i) {  // two turns of its loop after the end of its input
        LineClient client = LineClient::tcp(port);
        ASSERT_TRUE(client.send("*IDN1?\n"));
        EXPECT_EQ(client.readUntil('\n'), unit1Identity + "\n");
    }
}

TEST(Lifetime, TellsItsVersionAndUsage) {
    const struct {
        const char *option;
        const char *firstLine;
    } rows[] = {{"--version", "korvatep-sim "}, {"--help", "Usage: korvatep-sim [options]"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.option);
        ChildProcess child;
        ASSERT_TRUE(child.start({KORVATEP_SIM_PATH, row.option}));
        std::string line;
        ASSERT_TRUE(child.readLine(line, ChildProcess::Clock::now() + std::chrono::seconds(10)));
        // rfind at position 0 tests for a prefix: it is 0 only when the line starts with the
        // expected text.
        EXPECT_EQ(line.rfind(row.firstLine, 0), 0u) << line;
        EXPECT_EQ(child.waitForExit(ChildProcess::Clock::now() + std::chrono::seconds(10)), 0);
    }
}

TEST(Lifetime, AStateFileItCannotUseStopsTheStartWithTheReason) {
    char pattern[] = "/tmp/korvatep-sim-state-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    // holder keeps held.state in use for as long as the rows below run.
    SimProcess holder({"--state-file", directory + "/held.state"});
    ASSERT_TRUE(holder.started());
    // A directory under a state-file name cannot be read as one.
    std::filesystem::create_directory(directory + "/directory.state");
    const struct {
        std::string path;
        std::string reason;
    } rows[] = {
        {directory + "/held.state", "the state file " + directory + "/held.state is in use by another simulator"},
        {directory + "/directory.state", "cannot read the state file " + directory + "/directory.state"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        ErrorPipe errors;
        ChildProcess second;
        ASSERT_TRUE(
            second.start({KORVATEP_SIM_PATH, "--listen", "127.0.0.1:0", "--state-file", row.path}, errors.writeEnd()));
        // Both refusals end the start with exit status 1. The reason is then looked for on
        // standard error.
        EXPECT_EQ(second.waitForExit(ChildProcess::Clock::now() + std::chrono::seconds(10)), 1);
        std::string seen;
        EXPECT_TRUE(errors.waitFor(row.reason, seen)) << seen;
    }
    holder.stop();
    std::filesystem::remove_all(directory);
}

// A full disk for the simulator alone: its files cannot grow past `bytes`.
void limitFileSize(pid_t pid, rlim_t bytes) {
    // The soft limit is set to bytes. The hard limit stays unlimited, so the test can raise the
    // soft limit again later.
    const rlimit limit{bytes, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
}

std::string fileText(const std::string &path) {
    std::ifstream in(path);
    // A file that cannot be opened reads as empty text.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A save the disk refuses is told to the client, tried again without
// waiting for another line, and once more at the end; still failing then,
// the simulator says so and exits non-zero.
TEST(StoredSettings, AFailedSaveIsToldRetriedAndNeverLostSilently) {
    char pattern[] = "/tmp/korvatep-sim-state-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string stateFile = std::string(pattern) + "/supply.state";
    // The error the simulator queues when a save of the settings fails.
    const std::string notSaved = "-300,\"Device-specific error;settings not saved to the state file\"";
    const auto describe = [](int unit, const std::string &text) {
        return "SYST" + std::to_string(unit) + ":NET:DESC \"" + text + "\"";
    };
    const auto within = [](std::chrono::seconds seconds) { return ChildProcess::Clock::now() + seconds; };
    struct Case {
        const char *what;
        bool diskFreedBeforeTheEnd;
    };
    // Both cases fill the disk twice. They differ only in whether it is freed before the final
    // SIGTERM, which decides the exit status and whether the second description reaches the file.
    for (const Case c : {Case{"the disk is freed, then the end", true}, Case{"the disk stays full", false}}) {
        SCOPED_TRACE(c.what);
        ErrorPipe errors;
        ChildProcess sim;
        const int port = startSimulator(sim, {"--state-file", stateFile}, errors.writeEnd());
        ASSERT_GT(port, 0);
        LineClient client = LineClient::tcp(port);
        const auto ask = [&](const std::string &line) {
            client.send(line + "\n");
            return client.readUntil('\n');
        };
        // The limit is eight bytes past the file's current size. The long description below grows
        // the file by more than that, so its save fails.
        limitFileSize(sim.pid(), std::filesystem::file_size(stateFile) + 8);
        client.send(describe(1, "first bench supply, left rack, by the window, seventh in its row") + "\n");
        ask("SYST1:NET:DESC?");  // its reply leaves after the save
        // The failed save is reported through the error queue.
        EXPECT_EQ(ask("SYSTEM:ERROR?"), notSaved + "\n");
        std::string seen;
        EXPECT_TRUE(errors.waitFor("trying again every second", seen)) << seen;

        // Freed: saved by the retry, with no client line.
        limitFileSize(sim.pid(), RLIM_INFINITY);
        const auto deadline = within(std::chrono::seconds(10));
        while (fileText(stateFile).find("first bench supply") == std::string::npos &&
               ChildProcess::Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(fileText(stateFile).find("first bench supply"), std::string::npos);

        // Full again: the last try at the end decides.
        limitFileSize(sim.pid(), std::filesystem::file_size(stateFile) + 8);
        client.send(describe(2, "second bench supply, right rack, by the door, twelfth in its row") + "\n");
        ask("SYST2:NET:DESC?");
        EXPECT_EQ(ask("SYSTEM:ERROR?"), notSaved + "\n");
        // Only in the first case does the final save at the end have room to succeed.
        if (c.diskFreedBeforeTheEnd) limitFileSize(sim.pid(), RLIM_INFINITY);
        ::kill(sim.pid(), SIGTERM);
        // Exit status 0 when the last save succeeded, 1 when the settings were still unsaved.
        EXPECT_EQ(sim.waitForExit(within(std::chrono::seconds(10))), c.diskFreedBeforeTheEnd ? 0 : 1);
        const bool saved = fileText(stateFile).find("second bench supply") != std::string::npos;
        EXPECT_EQ(saved, c.diskFreedBeforeTheEnd);
        if (!c.diskFreedBeforeTheEnd) {
            EXPECT_TRUE(errors.waitFor("korvatep-sim: settings not saved: cannot write " + stateFile, seen)) << seen;
        }
        // Removing the file makes the next case start from a fresh state file at the same path.
        std::filesystem::remove(stateFile);
    }
    std::filesystem::remove_all(pattern);
}

TEST(Availability, ClientsThatSayNothingCannotLockOthersOut) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    std::vector<LineClient> silent;
    // 64 connections that send nothing are opened before the newcomer.
    for (int i = 0; i < 64; ++i) {
        silent.push_back(LineClient::tcp(sim.port()));
        ASSERT_TRUE(silent.back().connected());
    }
    LineClient newcomer = LineClient::tcp(sim.port());
    ASSERT_TRUE(newcomer.send("*IDN2?\n"));
    EXPECT_EQ(newcomer.readUntil('\n'), unit2Identity + "\n");
    // The first silent connection, the oldest, is the one expected to be closed to admit the
    // newcomer.
    EXPECT_TRUE(silent.front().closedByPeer()) << "the one silent longest made room";
}

// Idle connections keep arriving while clients poll: the pollers keep
// their places, and once every place is held by a client that talks, a new
// connection is refused rather than one of them dropped.
TEST(Availability, ClientsThatTalkKeepTheirPlacesWhileIdleOnesArrive) {
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    std::vector<LineClient> pollers;
    const auto pollAll = [&pollers] {
        for (LineClient &poller : pollers) {
            if (!poller.send("*IDN2?\n")) return false;
            if (poller.readUntil('\n') != unit2Identity + "\n") return false;
        }
        return true;
    };
    // The one poller speaks before any idle connection arrives.
    pollers.push_back(LineClient::tcp(sim.port()));
    ASSERT_TRUE(pollAll());
    std::vector<LineClient> idle;  // connected after the poller last spoke
    // 63 idle connections plus the poller make 64 connections.
    for (int i = 0; i < 63; ++i) idle.push_back(LineClient::tcp(sim.port()));
    // Each of the 100 further idle connections must push out an older idle one and never the
    // poller, which is checked after every arrival.
    for (int i = 0; i < 100; ++i) {
        idle.push_back(LineClient::tcp(sim.port()));
        ASSERT_TRUE(pollAll()) << "after " << i + 1 << " more idle connections";
    }
    // New pollers are added until there are 64, and every poller is served each round.
    while (pollers.size() < 64) {  // the idle ones give way to new pollers
        pollers.push_back(LineClient::tcp(sim.port()));
        ASSERT_TRUE(pollAll()) << pollers.size() << " pollers";
    }
    LineClient refused = LineClient::tcp(sim.port());
    // With all 64 places held by clients that have talked, the 65th connection is the one closed.
    EXPECT_TRUE(refused.closedByPeer()) << "no place left for a new client";
    EXPECT_TRUE(pollAll()) << "the pollers are all still served";
}

TEST(Availability, ASilentClientIsClosedAfterTheIdleTimeout) {
    // With this idle timeout, a connection that never sends is closed by the simulator.
    SimProcess sim({"--idle-timeout", "0.2"});
    ASSERT_TRUE(sim.started());
    LineClient silent = LineClient::tcp(sim.port());
    EXPECT_TRUE(silent.closedByPeer());
    LineClient talking = LineClient::tcp(sim.port());
    ASSERT_TRUE(talking.send("*IDN1?\n"));
    EXPECT_EQ(talking.readUntil('\n'), unit1Identity + "\n");
}

TEST(Availability, AStalledTraceNeverStopsTheInstrument) {
    ErrorPipe unread;  // standard error that nobody reads, until the end
    ChildProcess child;
    // Trace goes to a pipe that nobody reads, so the pipe fills early.
    const int port = startSimulator(child, {"--trace"}, unread.writeEnd());
    ASSERT_GT(port, 0);
    LineClient client = LineClient::tcp(port);
    std::string batch;
    for (int i = 0; i < 500; ++i) batch += "*IDN1?\n";
    for (int round = 0; round < 10; ++round) {  // some 700 kB of trace, well past a pipe and the backlog
        ASSERT_TRUE(client.send(batch));
        // All 5000 replies must still arrive in full while the trace cannot be written.
        for (int i = 0; i < 500; ++i) ASSERT_EQ(client.readUntil('\n'), unit1Identity + "\n") << round << " " << i;
    }
    std::string seen;
    // The simulator reports the trace lines it dropped, which can be read once the test drains the
    // pipe.
    EXPECT_TRUE(unread.waitFor("lines of trace dropped", seen));
}

TEST(Lifetime, RefusesAPortInUse) {
    SimProcess first;
    ASSERT_TRUE(first.started());
    ChildProcess second;
    // Asking for the port the first instance already holds makes this start fail with status 1.
    ASSERT_TRUE(second.start({KORVATEP_SIM_PATH, "--listen", "127.0.0.1:" + std::to_string(first.port())}));
    EXPECT_EQ(second.waitForExit(ChildProcess::Clock::now() + std::chrono::seconds(10)), 1);
}

}  // namespace
