// Exclusive locks: nesting within a session, and other sessions kept out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "visa_session.h"
#include "visa_test_seam.h"

namespace {

constexpr const char *kInstrument = "TCPIP::lock.test::5025::SOCKET";

class Locks : public ::testing::Test {
protected:
    void TearDown() override { visa_seam::removeScripted(kInstrument); }

    static ViStatus lock(const Session &session, ViUInt32 timeoutMs) {
        return viLock(session.handle(), VI_EXCLUSIVE_LOCK, timeoutMs, VI_NULL, VI_NULL);
    }
    static ViUInt32 lockState(const Session &session) {
        ViUInt32 state = 99;
        viGetAttribute(session.handle(), VI_ATTR_RSRC_LOCK_STATE, &state);
        return state;
    }

    std::shared_ptr<visa_seam::ScriptedInstrument> script = visa_seam::installScripted(kInstrument);
    ResourceManager rm;
    Session owner{rm, kInstrument};
    Session other{rm, kInstrument};
};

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

TEST_F(Locks, AnotherSessionWaitsUntilTheOwnerUnlocks) {
    ASSERT_EQ(lock(owner, 0), VI_SUCCESS);
    std::atomic<bool> ownerReleased{false};
    std::atomic<bool> releasedWhenGranted{false};
    ViStatus granted = VI_ERROR_SYSTEM_ERROR;
    std::thread waiter([&] {
        granted = lock(other, 10000);
        releasedWhenGranted = ownerReleased.load();
        viUnlock(other.handle());
    });
    // Give the waiter a chance to queue up before the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    owner.close();
    EXPECT_EQ(lock(other, 0), VI_SUCCESS);
}

TEST_F(Locks, OnlyExclusiveLocksAreOffered) {
    EXPECT_EQ(viLock(owner.handle(), VI_SHARED_LOCK, 0, VI_NULL, VI_NULL), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viLock(owner.handle(), 7, 0, VI_NULL, VI_NULL), VI_ERROR_INV_LOCK_TYPE);
}

}  // namespace
