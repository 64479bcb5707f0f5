/*
 * Checks that a reference-counted object is deleted exactly once, by the Release that drops the
 * last reference; the destructor reports through a counter that outlives the object.
 */
#include "base/vyr_unknown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Counted : base::IVyrUnknown {
    explicit Counted(int* gone) : gone_(gone) {}
    ~Counted() override { ++*gone_; }
    int* gone_;
};

TEST(VyrUnknown, LastReleaseDeletesOnce) {
    int gone = 0;
    auto* once = new Counted(&gone);
    EXPECT_EQ(once->Release(), 1);
    EXPECT_EQ(gone, 1);

    gone = 0;
    auto* twice = new Counted(&gone);
    EXPECT_EQ(twice->AddRef(), 2);
    EXPECT_EQ(twice->AddRef(), 3);
    // Release returns the count before its decrement, AddRef the count after its increment, hence
    // 3 twice in a row.
    EXPECT_EQ(twice->Release(), 3);
    EXPECT_EQ(twice->Release(), 2);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(twice->Release(), 1);
    EXPECT_EQ(gone, 1);
}

TEST(VyrUnknown, ReferencesFromManyThreads) {
    int gone = 0;
    auto* obj = new Counted(&gone);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([obj] {
            for (int i = 0; i < 10000; ++i) {
                obj->AddRef();
                obj->Release();
            }
        });
    for (auto& t : threads) t.join();
    // The creator's reference keeps the count at 1 or more throughout the loops.
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(obj->Release(), 1);
    EXPECT_EQ(gone, 1);
}

}  // namespace
