// Signals at a thread, again and again, while it waits in a read: the read
// must still end at its time-out, whether the handler asks the kernel to
// restart interrupted calls (SA_RESTART) or not.
#ifndef QARNEL_TESTS_VISA_SIGNAL_STORM_H
#define QARNEL_TESTS_VISA_SIGNAL_STORM_H

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class SignalStorm {
public:
    // SIGUSR1 at `target` every `every`, for at most `atMost`, with a handler
    // that does nothing, installed with `flags`.
    SignalStorm(pthread_t target, int flags, std::chrono::milliseconds every, std::chrono::milliseconds atMost) {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
        sender_ = std::thread([this, target, every, atMost] {
            const auto end = std::chrono::steady_clock::now() + atMost;
            std::unique_lock lock(mutex_);
            while (!stopped_ && std::chrono::steady_clock::now() < end) {
                pthread_kill(target, SIGUSR1);
                stoppedChanged_.wait_for(lock, every, [this] { return stopped_; });
            }
        });
    }
    ~SignalStorm() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        stoppedChanged_.notify_all();
        sender_.join();
        sigaction(SIGUSR1, &previous_, nullptr);
    }
    SignalStorm(const SignalStorm &) = delete;
    SignalStorm &operator=(const SignalStorm &) = delete;

private:
    struct sigaction previous_ {};
    std::mutex mutex_;
    std::condition_variable stoppedChanged_;
    bool stopped_ = false;
    std::thread sender_;
};

#endif
