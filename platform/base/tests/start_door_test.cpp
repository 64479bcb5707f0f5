#include "base/start_door.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/testing/thread_sleeps.h"
#include "base/testing/wait_until.h"

namespace {

using base::testing::thread_sleeps;
using base::testing::wait_until;

// A start under way when the release closes the door holds the close until it ends; every
// start after the close began is refused, also while the close still waits; the door opened
// again admits starts.
TEST(StartDoor, TheCloseWaitsForTheStartUnderWayAndRefusesEveryLaterOne) {
    base::StartDoor door(true);
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<bool> entered{false}, finished{false};
    std::jthread start([&] {
        base::StartDoor::Entry entry(door);
        ASSERT_TRUE(entry);
        entered = true;
        gate.wait();
        finished = true;
    });
    ASSERT_TRUE(wait_until([&] { return entered.load(); }));
    std::atomic<pid_t> closer{0};
    std::atomic<bool> closed{false}, finished_at_close{false};
    std::jthread release([&] {
        closer = pid_t(syscall(SYS_gettid));
        door.close();
        finished_at_close = finished.load();
        closed = true;
    });
    ASSERT_TRUE(wait_until([&] { return closed || (closer && thread_sleeps(closer)); }));
    {
        base::StartDoor::Entry late(door);
        EXPECT_FALSE(late) << "a start admitted while the release waits";
    }
    EXPECT_FALSE(door.is_open());
    go.set_value();
    release.join();
    EXPECT_TRUE(finished_at_close) << "the close returned while a start was under way";
    base::StartDoor::Entry after(door);
    EXPECT_FALSE(after) << "a start admitted after the release";
    door.open();
    base::StartDoor::Entry again(door);
    EXPECT_TRUE(again);
}

TEST(StartDoor, ADoorMadeClosedAdmitsNothingUntilOpened) {
    base::StartDoor door;
    {
        base::StartDoor::Entry before(door);
        EXPECT_FALSE(before);
    }
    door.close();  // nothing under way: returns at once
    door.open();
    base::StartDoor::Entry entry(door);
    EXPECT_TRUE(entry);
}

}  // namespace
