// Exclusive locks: nesting within a session, and other sessions kept out.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "visa_session.h"
#include "visa_test_seam.h"

namespace {

constexpr const char *kInstrument = "TCPIP::lock.test::5025::SOCKET";

// Members are built in order, so the script is installed before the manager and both sessions open
// on it; owner and other are two sessions of one resource.
class Locks : public ::testing::Test {
protected:
    static ViStatus lock(const Session &session, ViUInt32 timeoutMs) {
        return viLock(session.handle(), VI_EXCLUSIVE_LOCK, timeoutMs, VI_NULL, VI_NULL);
    }
    static ViUInt32 lockState(const Session &session) {
        // 99 is no lock state, so a viGetAttribute that wrote nothing shows up as a mismatch.
        ViUInt32 state = 99;
        viGetAttribute(session.handle(), VI_ATTR_RSRC_LOCK_STATE, &state);
        return state;
    }

    visa_seam::InstalledScript script{kInstrument};
    ResourceManager rm;
    Session owner{rm, kInstrument};
    Session other{rm, kInstrument};
};

// Two locks need two unlocks: the first unlock only drops a level, and a third reports that the
// session holds no lock.
TEST_F(Locks, NestWithinASessionOneUnlockPerLock) {
    EXPECT_EQ(lock(owner, 0), VI_SUCCESS);
    EXPECT_EQ(lock(owner, 0), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(viUnlock(owner.handle()), VI_SUCCESS);
    EXPECT_EQ(lockState(other), static_cast<ViUInt32>(VI_EXCLUSIVE_LOCK)) << "still held once";
    EXPECT_EQ(other.write("x"), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(owner.write("x"), VI_SUCCESS);
    EXPECT_EQ(viUnlock(owner.handle()), VI_SUCCESS);
    EXPECT_EQ(lockState(other), static_cast<ViUInt32>(VI_NO_LOCK));
    EXPECT_EQ(viUnlock(owner.handle()), VI_ERROR_SESN_NLOCKED);
    EXPECT_EQ(other.write("x"), VI_SUCCESS);
}

// Whether thread `tid` of this process is asleep; false once `deadline`
// passes first. A thread that does nothing but wait for the lock sleeps only
// in that wait.
bool becomesAsleep(pid_t tid, std::chrono::steady_clock::time_point deadline) {
    // Polls the thread's /proc stat until its state field reads S, an interruptible sleep,
    // yielding between reads.
    const std::string statPath = "/proc/self/task/" + std::to_string(tid) + "/stat";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat(statPath);
        std::string line;
        std::getline(stat, line);
        // The state follows the command name in parentheses.
        const auto close = line.rfind(')');
        // rfind finds the last parenthesis, so a command name containing ) does not shift the
        // field; the state sits two characters past it, after a space.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
        std::this_thread::yield();
    }
    return false;
}

TEST_F(Locks, AnotherSessionWaitsUntilTheOwnerUnlocks) {
    ASSERT_EQ(lock(owner, 0), VI_SUCCESS);
    std::atomic<pid_t> waiterTid{0};
    std::atomic<bool> ownerReleased{false};
    std::atomic<bool> releasedWhenGranted{false};
    ViStatus granted = VI_ERROR_SYSTEM_ERROR;
    std::thread waiter([&] {
        waiterTid = static_cast<pid_t>(::syscall(SYS_gettid));
        granted = lock(other, 10000);
        // Read right as the lock returns: true proves the grant came only after the main thread
        // set ownerReleased, which it does before unlocking.
        releasedWhenGranted = ownerReleased.load();
        viUnlock(other.handle());
    });
    // Release only once the waiter is inside its wait for the lock.
    while (waiterTid == 0) std::this_thread::yield();
    // Waits up to 10 s for the waiter to sleep in viLock; even if that expectation fails, the
    // owner still unlocks, so the thread can be joined.
    EXPECT_TRUE(becomesAsleep(waiterTid, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    ownerReleased = true;
    EXPECT_EQ(viUnlock(owner.handle()), VI_SUCCESS);
    waiter.join();
    EXPECT_EQ(granted, VI_SUCCESS);
    EXPECT_TRUE(releasedWhenGranted);
}

TEST_F(Locks, AWaitEndsWithATimeOutWhileTheOwnerHoldsOn) {
    ASSERT_EQ(lock(owner, 0), VI_SUCCESS);
    EXPECT_EQ(lock(other, 100), VI_ERROR_TMO);
    EXPECT_EQ(lock(other, VI_TMO_IMMEDIATE), VI_ERROR_TMO);
    EXPECT_EQ(viUnlock(other.handle()), VI_ERROR_SESN_NLOCKED) << "a refused lock is not held";
}

TEST_F(Locks, ClosingASessionReleasesEveryLevelItHeld) {
    ASSERT_EQ(lock(owner, 0), VI_SUCCESS);
    ASSERT_EQ(lock(owner, 0), VI_SUCCESS_NESTED_EXCLUSIVE);
    // Closing drops both nested levels at once; a level left behind would make the zero-time-out
    // lock below fail.
    owner.close();
    EXPECT_EQ(lock(other, 0), VI_SUCCESS);
}

TEST_F(Locks, OnlyExclusiveLocksAreOffered) {
    // A shared lock is a known type that is not offered, while 7 is no lock type at all.
    EXPECT_EQ(viLock(owner.handle(), VI_SHARED_LOCK, 0, VI_NULL, VI_NULL), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viLock(owner.handle(), 7, 0, VI_NULL, VI_NULL), VI_ERROR_INV_LOCK_TYPE);
}

}  // namespace
