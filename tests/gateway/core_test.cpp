// The gateway's core against a link of the test's own that answers each
// query with "re:" and the query, and can hold an exchange open or fail it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <thread>
#include <utility>

#include "gateway_core.h"

using namespace gateway;
using namespace std::chrono_literals;

namespace {

// State shared by the test thread and the ScriptedLink, all guarded by `mutex`. `changed` wakes
// both an exchange waiting to be released and the test waiting for a hold to begin.
struct LinkScript {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> written;
    // Parallel to `written`: entry i is the time written[i] arrived, and the timing tests index
    // into it.
    std::vector<std::chrono::steady_clock::time_point> writtenAt;
    bool holdNext = false;  // the next exchange waits for release()
    bool holding = false;
    bool loseNext = false;  // the next exchange fails as a lost link
    bool refuseOpen = false;
    int opens = 0;

    void hold() {
        std::lock_guard lock(mutex);
        holdNext = true;
    }
    // Returns only once the link thread is blocked inside exchange(), so anything the test submits
    // afterwards must queue behind the held line.
    void awaitHeld() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    void release() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        return written;
    }
};

class ScriptedLink : public DownstreamLink {
public:
    explicit ScriptedLink(std::shared_ptr<LinkScript> script) : script_(std::move(script)) {}
    // Counts every attempt and always sets `why`; the open fails only while refuseOpen is set.
    bool open(std::string &why) override {
        std::lock_guard lock(script_->mutex);
        ++script_->opens;
        why = "refused";
        return !script_->refuseOpen;
    }
    void close() override {}
    // Records the line and its time before any hold or loss, so a held or lost line still appears
    // in `written`. The deadline is ignored, and the reply is written only through a non-null
    // pointer.
    LinkResult exchange(std::string_view line, std::string *reply, std::chrono::steady_clock::time_point) override {
        std::unique_lock lock(script_->mutex);
        script_->written.emplace_back(line);
        script_->writtenAt.push_back(std::chrono::steady_clock::now());
        // std::exchange reads and clears the flag in one step, so a hold or a loss applies to one
        // exchange only.
        if (std::exchange(script_->holdNext, false)) {
            script_->holding = true;
            script_->changed.notify_all();
            // The wait gives up the mutex, so the test can call lines() or release() while this
            // exchange stays blocked.
            script_->changed.wait(lock, [&] { return !script_->holding; });
        }
        if (std::exchange(script_->loseNext, false)) return LinkResult::Lost;
        if (reply != nullptr) *reply = "re:" + std::string(line);
        return LinkResult::Done;
    }
    std::string name() const override { return "scripted"; }

private:
    std::shared_ptr<LinkScript> script_;
};

// A message that expects a reply, at normal priority unless told otherwise.
Message query(std::string text, Priority priority = Priority::Normal) {
    Message message;
    message.text = std::move(text);
    message.expectsReply = true;
    message.priority = priority;
    return message;
}

// A message without a reply. The default lock timeout of max() lets it wait out another client's
// lock until that lock goes, as the WAITS lines show.
Message command(std::string text, std::chrono::milliseconds lockTimeout = std::chrono::milliseconds::max()) {
    Message message;
    message.text = std::move(text);
    message.lockTimeout = lockTimeout;
    return message;
}

// Collects completions; each client's futures in submission order.
struct Outcomes {
    std::mutex mutex;
    std::deque<std::promise<Result>> promises;  // stays where it is as it grows
    std::vector<std::future<Result>> futures;

    // Adds one promise and its future, so futures[i] belongs to the i-th call. The completion
    // keeps a raw pointer to its promise, which stays valid because a deque does not move its
    // elements when it grows at the back. The Outcomes must outlive every completion it hands out.
    Completion next() {
        std::lock_guard lock(mutex);
        promises.emplace_back();
        futures.push_back(promises.back().get_future());
        auto *promise = &promises.back();
        return [promise](const Result &result) { promise->set_value(result); };
    }
};

// Each test gets a fresh script and a Core on a ScriptedLink that shares it; tests that need other
// settings replace `core`. The log's clock is fixed at the epoch, and its lines are stored under
// logMutex, which logCount also takes.
class GatewayCore : public ::testing::Test {
protected:
    std::shared_ptr<LinkScript> script = std::make_shared<LinkScript>();
    std::vector<std::string> logged;
    std::mutex logMutex;
    EventLog log{[] { return std::chrono::system_clock::time_point{}; },
                 [this](std::string_view line) {
                     std::lock_guard lock(logMutex);
                     logged.emplace_back(line);
                 }};
    std::unique_ptr<Core> core = std::make_unique<Core>(std::make_unique<ScriptedLink>(script), log);

    // Holds the link on a query of a client of its own, so that what the
    // test submits next queues up; release() lets it all run.
    ClientId holdLink() {
        // The holder's HOLD? line becomes the first entry of `written`, which writtenAfterHold()
        // drops.
        const ClientId holder = core->connect("holder");
        script->hold();
        core->submit(holder, query("HOLD?"), [](const Result &) {});
        script->awaitHeld();
        return holder;
    }
    // Everything after the first written line; this is meaningful only after holdLink() has put
    // HOLD? there.
    std::vector<std::string> writtenAfterHold() {
        auto lines = script->lines();
        return {lines.begin() + 1, lines.end()};
    }
    std::size_t logCount(std::string_view text) {
        std::lock_guard lock(logMutex);
        return static_cast<std::size_t>(std::count_if(logged.begin(), logged.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        }));
    }
};

// Which lines are queries, as the chain reads them, and which of those only
// read a measurement (the lines answer-sharing may answer).
TEST(IsQuery, FindsAHeaderEndingInAQuestionMarkAsTheChainDoesAndMeasurementsAlone) {
    // A question mark ending a header makes a query in any part between semicolons, but not inside
    // double quotes (a doubled quote stays inside) nor after an unclosed quote. Single quotes do
    // not quote, and a ? among the parameters does not count. A measurement is a lone MEASure
    // header ending in ?, in any case, with a leading colon and spaces allowed, and with no
    // parameter and no other part.
    const struct {
        const char *line;
        bool query, measurement;
    } cases[] = {
        {"*IDN?", true, false},
        {"  *IDN2?  ", true, false},
        {"MEAS1:VOLT?;:SOUR2:VOLT 5", true, false},
        {"SOUR2:VOLT 5;:MEAS1:VOLT?", true, false},
        {"SOUR1:VOLT 5", false, false},
        {"SOUR1:VOLT ?", false, false},
        {"SYST:TEXT \"why?\"", false, false},
        {"SYST:TEXT \"a;*IDN?\"", false, false},
        {"SYST:TEXT \"say \"\"why?\"\"\"", false, false},
        {"SYST:TEXT \"a\";:SYST:ERR?", true, false},
        {"SYST:TEXT 'a;*IDN? '", true, false},  // the chain knows no single-quoted strings
        {"SYST:TEXT \"unclosed ?;*IDN?", false, false},
        {"", false, false},
        {";;", false, false},
        {"MEAS1:VOLT?", true, true},
        {" :measure12:current? ", true, true},
        {"MEASURE1:VOLTAGE?", true, true},
        {"MEAS1:VOLT? MAX", true, false},
        {"SOUR1:VOLT?", true, false},
        {"MEAS1:VOLT", false, false},
        {"MEA?", true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isQuery(c.line), c.query) << c.line;
        EXPECT_EQ(isMeasurementQuery(c.line), c.measurement) << c.line;
    }
}

// Four threads each run 200 blocking transacts at once. Every query text names its client and its
// number, so a reply equal to "re:" plus that text proves it reached the client that asked.
TEST_F(GatewayCore, EachReplyGoesToTheClientThatAsked) {
    constexpr int clients = 4;
    constexpr int queries = 200;
    std::vector<std::thread> threads;
    std::atomic<int> misrouted = 0;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const ClientId client = core->connect("client " + std::to_string(c));
            for (int q = 0; q < queries; ++q) {
                const std::string text = "MEAS" + std::to_string(c) + ":VOLT? " + std::to_string(q);
                const Result result = core->transact(client, query(text));
                if (result.outcome != Outcome::Done || result.reply != "re:" + text) ++misrouted;
            }
            core->disconnect(client);
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(misrouted, 0);
}

// With the link held, the background client submits first, then flood sends four commands and
// polite two. Normal clients alternate F0 P0 F1 P1, flood finishes alone once polite is empty, and
// the background lines go only after every other queue is empty.
TEST_F(GatewayCore, ClientsTakeTurnsAndBackgroundWaitsForEveryoneElse) {
    const ClientId flood = core->connect("flood");
    const ClientId polite = core->connect("polite");
    const ClientId background = core->connect("background");
    holdLink();
    Outcomes outcomes;
    for (int i = 0; i < 2; ++i) core->submit(background, query("BG" + std::to_string(i), Priority::Background), outcomes.next());
    for (int i = 0; i < 4; ++i) core->submit(flood, command("F" + std::to_string(i)), outcomes.next());
    for (int i = 0; i < 2; ++i) core->submit(polite, command("P" + std::to_string(i)), outcomes.next());
    script->release();
    for (auto &future : outcomes.futures) EXPECT_EQ(future.get().outcome, Outcome::Done);
    EXPECT_EQ(writtenAfterHold(), (std::vector<std::string>{"F0", "P0", "F1", "P1", "F2", "F3", "BG0", "BG1"}));
}

// A client that writes each line a moment after the last reply (as the
// panel reads a unit's values) keeps the link for its run of lines; a
// background line waits for the gap after it.
TEST_F(GatewayCore, BackgroundWaitsForAGapAfterAClientsRunOfLines) {
    // A gap of 500 ms and a patience of ten minutes, so within this test only the gap can let the
    // background line in.
    constexpr auto gap = 500ms;
    core = std::make_unique<Core>(std::make_unique<ScriptedLink>(script), log, CoreSettings{.backgroundGap = gap, .backgroundPatience = 10min});
    const ClientId panel = core->connect("panel");
    const ClientId background = core->connect("background");
    holdLink();
    Outcomes outcomes;
    core->submit(background, query("BG?", Priority::Background), outcomes.next());
    std::promise<void> firstDone;
    // Waiting on this promise starts the panel's run right after its first reply, so B? and C?
    // each follow a reply by about 5 ms, well within the gap.
    core->submit(panel, query("A?"), [&firstDone](const Result &) { firstDone.set_value(); });
    script->release();
    firstDone.get_future().get();
    for (const char *line : {"B?", "C?"}) {
        std::this_thread::sleep_for(5ms);  // the client's own time between a reply and its next line
        EXPECT_EQ(core->transact(panel, query(line)).outcome, Outcome::Done);
    }
    EXPECT_EQ(outcomes.futures[0].get().outcome, Outcome::Done);
    EXPECT_EQ(writtenAfterHold(), (std::vector<std::string>{"A?", "B?", "C?", "BG?"}));
    std::lock_guard lock(script->mutex);
    // written[0] is HOLD?, followed by A?, B?, C? and BG?, so the background line went at least
    // one full gap after C?.
    EXPECT_GE(script->writtenAt[4] - script->writtenAt[3], gap);
}

// Runs of lines that follow each other closely, with gaps shorter than the
// background's (a script starting the command-line tool in a loop), never
// starve a background line: once it has waited its patience it goes at the
// next moment no other line is ready.
TEST_F(GatewayCore, BackgroundThatWaitedItsPatienceGoesBetweenClosestRuns) {
    // The ten-minute gap never passes between the script's lines, so only the 300 ms patience can
    // let the background line in.
    constexpr auto patience = 300ms;
    core = std::make_unique<Core>(std::make_unique<ScriptedLink>(script), log,
                                  CoreSettings{.backgroundGap = 10min, .backgroundPatience = patience});
    const ClientId busy = core->connect("script");
    const ClientId background = core->connect("background");
    int lines = 0;
    ASSERT_EQ(core->transact(busy, command("L" + std::to_string(lines++))).outcome, Outcome::Done);
    std::promise<Result> backgroundDone;
    const auto submitted = std::chrono::steady_clock::now();
    core->submit(background, query("BG?", Priority::Background),
                 [&backgroundDone](const Result &done) { backgroundDone.set_value(done); });
    auto done = backgroundDone.get_future();
    const auto giveUp = submitted + 20s;
    // Keeps the script busy with one command after another, 2 ms apart, until the background line
    // completes or 20 s pass.
    while (done.wait_for(2ms) != std::future_status::ready && std::chrono::steady_clock::now() < giveUp) {
        EXPECT_EQ(core->transact(busy, command("L" + std::to_string(lines++))).outcome, Outcome::Done);
    }
    ASSERT_EQ(done.wait_for(0s), std::future_status::ready) << "the background line starved";
    EXPECT_EQ(done.get().outcome, Outcome::Done);
    std::lock_guard lock(script->mutex);
    const auto at = std::find(script->written.begin(), script->written.end(), "BG?") - script->written.begin();
    // The background line reached the link no sooner than its patience after it was submitted.
    EXPECT_GE(script->writtenAt[static_cast<std::size_t>(at)] - submitted, patience);
}

// Two programs asking the same measurement at once: by default each query
// goes to the chain; with sharing on, one exchange answers both, until a
// command goes to the chain.
TEST_F(GatewayCore, TheSameMeasurementIsSharedOnlyWhenAskedForAndNotAcrossACommand) {
    // Runs once with sharing off (window 0) and once with a 60 s window, each time on a fresh core
    // and a cleared record. While the link is held, panel and exporter each queue MEAS1:VOLT? then
    // *IDN?, and these run alternately, panel first. With sharing on, the exporter's MEAS1:VOLT?
    // takes the panel's reply, while *IDN? is never shared because it is not a measurement.
    for (const std::chrono::milliseconds window : {0ms, 60000ms}) {
        {
            std::lock_guard lock(script->mutex);
            script->written.clear();
        }
        core = std::make_unique<Core>(std::make_unique<ScriptedLink>(script), log, CoreSettings{.shareWindow = window});
        const ClientId panel = core->connect("panel");
        const ClientId exporter = core->connect("exporter");
        holdLink();
        Outcomes outcomes;
        for (const ClientId client : {panel, exporter}) {
            core->submit(client, query("MEAS1:VOLT?"), outcomes.next());
            core->submit(client, query("*IDN?"), outcomes.next());
        }
        script->release();
        for (auto &future : outcomes.futures) EXPECT_EQ(future.get().outcome, Outcome::Done);
        EXPECT_EQ(core->transact(panel, command("SOUR1:VOLT 5")).outcome, Outcome::Done);
        // After the command, the exporter's measurement goes to the chain again. With the window
        // on, the panel's next one shares that newer exchange, which is why `once` ends with a
        // single MEAS1:VOLT?.
        EXPECT_EQ(core->transact(exporter, query("MEAS1:VOLT?")).reply, "re:MEAS1:VOLT?");
        EXPECT_EQ(core->transact(panel, query("MEAS1:VOLT?")).reply, "re:MEAS1:VOLT?");
        const std::vector<std::string> once{"MEAS1:VOLT?", "*IDN?", "*IDN?", "SOUR1:VOLT 5", "MEAS1:VOLT?"};
        const std::vector<std::string> each{"MEAS1:VOLT?", "MEAS1:VOLT?", "*IDN?", "*IDN?", "SOUR1:VOLT 5",
                                            "MEAS1:VOLT?", "MEAS1:VOLT?"};
        EXPECT_EQ(writtenAfterHold(), window == 0ms ? each : once) << "window " << window.count() << " ms";
    }
}

TEST_F(GatewayCore, AClientsMessagesRunInOrderUpToItsQueueLimit) {
    // A limit of 3 per client. With the link held, the fourth command fails at once with QueueFull
    // and its future is ready before release(); the first three still run in order.
    core = std::make_unique<Core>(std::make_unique<ScriptedLink>(script), log, CoreSettings{.maxQueuedPerClient = 3});
    const ClientId client = core->connect("client");
    holdLink();
    Outcomes outcomes;
    for (int i = 0; i < 4; ++i) core->submit(client, command("C" + std::to_string(i)), outcomes.next());
    EXPECT_EQ(outcomes.futures[3].get().outcome, Outcome::QueueFull);
    script->release();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(outcomes.futures[static_cast<std::size_t>(i)].get().outcome, Outcome::Done);
    EXPECT_EQ(writtenAfterHold(), (std::vector<std::string>{"C0", "C1", "C2"}));
}

// Taking the lock again reports AlreadyHeld, and another client's 10 ms wait times out. The other
// client's commands with lock timeouts of 0 and 30 ms end Locked, and the one with the default
// waits until unlock. None of the refused lines reach the link, while the holder's own query runs.
TEST_F(GatewayCore, OthersWaitWhileALockIsHeldAndFailAfterTheirLockTimeOut) {
    const ClientId holder = core->connect("holder");
    const ClientId other = core->connect("other");
    ASSERT_EQ(core->lock(holder, 0ms), LockTable::Taken::Granted);
    EXPECT_EQ(core->lock(holder, 0ms), LockTable::Taken::AlreadyHeld);
    EXPECT_EQ(core->lock(other, 10ms), LockTable::Taken::TimedOut);
    EXPECT_EQ(core->lockHolder(), holder);

    EXPECT_EQ(core->transact(other, command("REFUSED", 0ms)).outcome, Outcome::Locked);
    EXPECT_EQ(core->transact(other, command("TIMED OUT", 30ms)).outcome, Outcome::Locked);
    Outcomes waiting;
    core->submit(other, command("WAITS"), waiting.next());
    EXPECT_EQ(core->transact(holder, query("HOLDER?")).reply, "re:HOLDER?");
    EXPECT_FALSE(core->unlock(other));
    EXPECT_TRUE(core->unlock(holder));
    EXPECT_EQ(waiting.futures[0].get().outcome, Outcome::Done);
    EXPECT_EQ(script->lines(), (std::vector<std::string>{"HOLDER?", "WAITS"}));
    EXPECT_EQ(logCount("lock taken: holder"), 1u);
    EXPECT_EQ(logCount("lock released: holder"), 1u);
}

// Disconnecting the holder frees the lock: the lock() call waiting up to 10 s is granted it and
// the queued command runs. A second disconnect of the same client returns false.
TEST_F(GatewayCore, AClientThatLeavesHoldingTheLockReleasesIt) {
    const ClientId holder = core->connect("holder");
    const ClientId other = core->connect("other");
    ASSERT_EQ(core->lock(holder, 0ms), LockTable::Taken::Granted);
    Outcomes waiting;
    core->submit(other, command("WAITS"), waiting.next());
    auto lockWaiter = std::async(std::launch::async, [&] { return core->lock(other, 10s); });
    EXPECT_TRUE(core->disconnect(holder));
    EXPECT_EQ(lockWaiter.get(), LockTable::Taken::Granted);
    EXPECT_EQ(waiting.futures[0].get().outcome, Outcome::Done);
    EXPECT_FALSE(core->disconnect(holder));
    EXPECT_EQ(logCount("lock broken, its holder left: holder"), 1u);
}

// LEAVING? is held inside the link when its client leaves. Both of the client's futures finish as
// ClientGone before release(), NEVER SENT? never reaches the link, and the gone id is refused
// afterwards.
TEST_F(GatewayCore, AClientThatLeavesMidQueryTakesItsReplyWithIt) {
    const ClientId leaving = core->connect("leaving");
    const ClientId staying = core->connect("staying");
    script->hold();
    Outcomes outcomes;
    core->submit(leaving, query("LEAVING?"), outcomes.next());
    core->submit(leaving, query("NEVER SENT?"), outcomes.next());
    script->awaitHeld();
    core->disconnect(leaving);
    EXPECT_EQ(outcomes.futures[0].get().outcome, Outcome::ClientGone);
    EXPECT_EQ(outcomes.futures[1].get().outcome, Outcome::ClientGone);
    script->release();
    EXPECT_EQ(core->transact(staying, query("STAYING?")).reply, "re:STAYING?");
    EXPECT_EQ(core->transact(leaving, query("AFTER?")).outcome, Outcome::ClientGone);
    EXPECT_EQ(script->lines(), (std::vector<std::string>{"LEAVING?", "STAYING?"}));
}

TEST_F(GatewayCore, ALostLinkFailsAtOnceUntilItIsBackWithoutAStaleReply) {
    const ClientId client = core->connect("client");
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LinkState> states;
    // Records each state the core reports, under a mutex of the test's own, and wakes the waits
    // below.
    core->onLinkStateChange([&](LinkState state) {
        std::lock_guard lock(mutex);
        states.push_back(state);
        changed.notify_all();
    });
    EXPECT_EQ(core->transact(client, query("FIRST?")).reply, "re:FIRST?");
    {
        std::lock_guard lock(script->mutex);
        // LOST? fails as a lost link, and every reopen is refused until refuseOpen is cleared, so
        // the link stays down.
        script->loseNext = true;
        script->refuseOpen = true;
    }
    const Result lost = core->transact(client, query("LOST?"));
    EXPECT_EQ(lost.outcome, Outcome::LinkLost);
    EXPECT_EQ(lost.reply, "");
    {
        std::unique_lock lock(mutex);
        // Checks that states is non-empty before calling back(); the later wait needs no such
        // check because Down is already recorded.
        changed.wait(lock, [&] { return !states.empty() && states.back() == LinkState::Down; });
    }
    EXPECT_EQ(core->transact(client, query("WHILE DOWN?")).outcome, Outcome::LinkLost);
    {
        std::lock_guard lock(script->mutex);
        script->refuseOpen = false;
    }
    {
        std::unique_lock lock(mutex);
        // The test itself never opens the link, so this wait shows the core retries the link on
        // its own once opens succeed.
        changed.wait(lock, [&] { return states.back() == LinkState::Up; });
    }
    EXPECT_EQ(core->transact(client, query("BACK?")).reply, "re:BACK?");
    EXPECT_EQ(logCount("link lost: scripted"), 1u);
    EXPECT_EQ(logCount("link back: scripted"), 1u);
}

TEST_F(GatewayCore, AMessageNotStartedByItsDeadlineTimesOut) {
    const ClientId client = core->connect("client");
    holdLink();
    Message late = query("LATE?");
    // A deadline 20 ms away while the link is held: the message never starts, times out, and is
    // not sent after release either.
    late.ioDeadline = SteadyClock::now() + 20ms;
    EXPECT_EQ(core->transact(client, late).outcome, Outcome::IoTimeout);
    script->release();
    EXPECT_EQ(core->transact(client, query("NEXT?")).reply, "re:NEXT?");
    EXPECT_EQ(writtenAfterHold(), (std::vector<std::string>{"NEXT?"}));
}

// Each event is written as the clock's time in UTC with milliseconds and a trailing Z, one space,
// the message and a newline.
TEST(EventLog, OneLinePerEventWithAUtcTimeStamp) {
    std::string written;
    const auto when = std::chrono::system_clock::time_point{std::chrono::milliseconds{1797523201123}};
    EventLog log([&] { return when; }, [&](std::string_view line) { written += line; });
    log.log("link up: ASRL/dev/pts/3::INSTR");
    EXPECT_EQ(written, "2026-12-17T16:00:01.123Z link up: ASRL/dev/pts/3::INSTR\n");
}

}  // namespace

// A client locking around every exchange logs one lock a minute; a lock held
// a second or more is always logged when released.
TEST(GatewayLockLog, ShortLocksAreLoggedOnceAMinuteAndLongOnesWhenReleased) {
    // taken() tells whether to log a take, and released() gives the held time when the release is
    // to be logged. The minute runs from the last logged take: the take at 60,000 ms is logged
    // because it comes 60 s after the take at 0 ms, even though the release at 2,100 ms was logged
    // since.
    LockLog log;
    const LockLog::Clock::time_point start{};
    struct Step {
        std::chrono::milliseconds takenAt, releasedAt;
        bool takeLogged, releaseLogged;
    };
    const Step steps[] = {
        {0ms, 5ms, true, true},            // the first lock
        {50ms, 55ms, false, false},        // a short one within the minute
        {100ms, 2100ms, false, true},      // held two seconds
        {59'000ms, 59'010ms, false, false},
        {60'000ms, 60'010ms, true, true},  // a minute after the last logged
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.takenAt.count());
        EXPECT_EQ(log.taken(start + step.takenAt), step.takeLogged);
        const auto held = log.released(start + step.releasedAt);
        EXPECT_EQ(held.has_value(), step.releaseLogged);
        if (held) {
            // For the two-second step this is 2100 − 100 = 2000 ms.
            EXPECT_EQ(*held, step.releasedAt - step.takenAt);
        }
    }
}
