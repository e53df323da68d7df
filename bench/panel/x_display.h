// A private X server (Xvfb) for the panel benchmarks, and a watch on it
// that sees the moment a program maps its first window: a bare X protocol
// connection that asks for the root window's substructure events, so the
// benchmark needs no X library of its own.
#ifndef QARNEL_BENCH_X_DISPLAY_H
#define QARNEL_BENCH_X_DISPLAY_H

#include <chrono>
#include <string>

#include "child_process.h"

class VirtualDisplay {
public:
    // Starts Xvfb on a free display number; started() tells whether it did.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    bool started() const { return !name_.empty(); }
    std::string problem() const { return problem_; }
    const std::string &name() const { return name_; }  // ":N"

private:
    ChildProcess server_;
    std::string name_;
    std::string problem_;
};

// Points the programs this process starts at the display, on the xcb
// platform, with a private runtime directory as a desktop session gives
// (Qt warns without one); the directory goes when this does.
class DisplayEnvironment {
public:
    explicit DisplayEnvironment(const VirtualDisplay &display);
    ~DisplayEnvironment();
    DisplayEnvironment(const DisplayEnvironment &) = delete;
    DisplayEnvironment &operator=(const DisplayEnvironment &) = delete;

private:
    char runtimeDirectory_[32] = "/tmp/qarnel_bench_XXXXXX";
};

// The Xvfb program, or empty when it is not installed.
std::string xvfbProgram();

class MapWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit MapWatch(const std::string &displayName);
    ~MapWatch();
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    bool connected() const { return fd_ >= 0; }
    // Drops the events so far; the next map waited for comes after this.
    void forgetEvents();
    // Waits for a top-level window to be mapped; false at the deadline.
    bool waitForMap(Clock::time_point deadline);

private:
    bool readExactly(void *into, std::size_t count, Clock::time_point deadline);

    int fd_ = -1;
};

#endif
