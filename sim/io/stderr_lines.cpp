/*
 * Takes lines from any thread and writes them to a descriptor on one detached background thread,
 * so callers never wait on a slow reader. Lines that would push the pending total past a byte
 * bound are dropped and counted, and the count not yet reported is appended to the next batch
 * written. The state lives in a shared_ptr held by both the object and the thread, so it outlives
 * a destructor that gives up waiting. The destructor asks the thread to end and waits at most half
 * a second for the queue to drain.
 */
#include "stderr_lines.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace sim {

struct StderrLines::Shared {
    int fd;
    std::size_t mostPendingBytes;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> pending;
    std::size_t pendingBytes = 0;
    std::uint64_t dropped = 0;
    std::uint64_t droppedReported = 0;
    // Lines taken out of `pending` but not yet written; the destructor waits for this to clear as
    // well as for an empty queue.
    bool writing = false;  // the thread holds lines it took out of `pending`
    bool ending = false;
};

namespace {

constexpr auto finalWait = std::chrono::milliseconds(500);

void writeAll(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // standard error is gone: nothing more can be said
        done += static_cast<std::size_t>(n);
    }
}

void writeLines(const std::shared_ptr<StderrLines::Shared> &shared) {
    std::unique_lock lock(shared->mutex);
    while (true) {
        // When `ending` is set while lines are still pending, they are written first and the
        // thread returns only on an empty queue.
        shared->changed.wait(lock, [&] { return shared->ending || !shared->pending.empty(); });
        if (shared->pending.empty()) return;  // ending, and everything is out
        std::string batch;
        while (!shared->pending.empty()) {
            batch += shared->pending.front();
            shared->pending.pop_front();
        }
        // Every queued line is now in the batch, so the whole byte budget is free again for `put`
        // while this batch is written.
        shared->pendingBytes = 0;
        if (shared->dropped > shared->droppedReported) {
            // With 5 lines dropped and 2 already reported, this says "3 lines of trace dropped".
            batch += "korvatep-sim: " + std::to_string(shared->dropped - shared->droppedReported) +
                     " lines of trace dropped: standard error was not being read\n";
            shared->droppedReported = shared->dropped;
        }
        shared->writing = true;
        // Unlocked during the write, so `put` never blocks behind a standard error that is not
        // being read.
        lock.unlock();
        writeAll(shared->fd, batch);
        lock.lock();
        shared->writing = false;
        shared->changed.notify_all();
    }
}

}  // namespace

StderrLines::StderrLines(int fd, std::size_t mostPendingBytes) : shared_(std::make_shared<Shared>()) {
    shared_->fd = fd;
    shared_->mostPendingBytes = mostPendingBytes;
    std::thread([shared = shared_] { writeLines(shared); }).detach();
}

StderrLines::~StderrLines() {
    std::unique_lock lock(shared_->mutex);
    shared_->ending = true;
    shared_->changed.notify_all();
    // The thread keeps the shared state alive: left blocked on a reader that
    // never comes, it ends with the process.
    shared_->changed.wait_for(lock, finalWait, [&] { return shared_->pending.empty() && !shared_->writing; });
}

void StderrLines::put(std::string line) {
    std::lock_guard lock(shared_->mutex);
    // A line is dropped whole when it would cross the bound: with a bound of 1000 and 900 pending,
    // a 200-byte line is dropped, and a line longer than the bound is always dropped.
    if (shared_->pendingBytes + line.size() > shared_->mostPendingBytes) {
        ++shared_->dropped;
        return;
    }
    shared_->pendingBytes += line.size();
    shared_->pending.push_back(std::move(line));
    shared_->changed.notify_one();
}

std::uint64_t StderrLines::dropped() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

std::string timeOfDay() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds within the current second, taken from the same clock reading as `seconds`.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace sim
