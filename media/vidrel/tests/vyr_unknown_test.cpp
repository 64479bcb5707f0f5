/*
 * Checks that reference counting deletes an object on its last release, and that a mutex can be
 * retaken by its owner while another thread gives up in time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../vyr_unknown.h"

using namespace vidrel;

namespace {
// The flag lives outside the object, so the test can see the deletion without touching freed
// memory.
struct Counted : IVyrUnknown {
    explicit Counted(bool* gone) : gone_(gone) {}
    ~Counted() override { *gone_ = true; }
    bool* gone_;
};
}  // namespace

TEST(VyrUnknown, LastReleaseDeletes) {
    bool gone = false;
    auto* once = new Counted(&gone);
    EXPECT_EQ(once->Release(), 1);
    EXPECT_TRUE(gone);

    gone = false;
    auto* twice = new Counted(&gone);
    EXPECT_EQ(twice->AddRef(), 2);
    // Release returns the count from before it drops, while AddRef returns the new one.
    EXPECT_EQ(twice->Release(), 2);
    EXPECT_FALSE(gone);
    EXPECT_EQ(twice->Release(), 1);
    EXPECT_TRUE(gone);
}

TEST(SimpleMutex, TryLockGivesUpAfterItsTime) {
    CSimpleMutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock(0));  // the owner may take it again
    m.Unlock();
    bool got = true;
    std::thread other([&] { got = m.TryLock(30); });
    other.join();
    EXPECT_FALSE(got);
    m.Unlock();
    std::thread again([&] {
        got = m.TryLock(30);
        if (got) m.Unlock();
    });
    again.join();
    EXPECT_TRUE(got);
}
