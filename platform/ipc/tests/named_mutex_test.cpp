#include "ipc/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "base/testing/peer_process.h"

namespace {

std::string unique(const char* what) {
    return std::string("test ") + what + "/" + std::to_string(getpid());
}

// Read-modify-write of a counter file with a pause inside: without the lock
// increments of the two processes overwrite each other.
void bump(const std::string& file, ipc::NamedMutex& m, int times) {
    for (int i = 0; i < times; ++i) {
        std::lock_guard g(m);
        long v = 0;
        if (FILE* f = std::fopen(file.c_str(), "r")) {
            if (std::fscanf(f, "%ld", &v) != 1) v = -1000000;
            std::fclose(f);
        }
        usleep(20);
        FILE* f = std::fopen(file.c_str(), "w");
        std::fprintf(f, "%ld", v + 1);
        std::fclose(f);
    }
}

TEST(NamedMutex, SerialisesProcessesAndThreads) {
    std::string name = unique("counter");
    std::string file = testing::TempDir() + "/ipc_counter_" + std::to_string(getpid());
    std::remove(file.c_str());
    constexpr int kTimes = 100;
    const pid_t parent = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        base::testing::die_with_parent(parent);
        ipc::NamedMutex m(name);
        bump(file, m, kTimes);
        _exit(0);
    }
    ipc::NamedMutex m(name);
    ASSERT_TRUE(m.valid());
    std::thread t([&] { bump(file, m, kTimes); });
    bump(file, m, kTimes);
    t.join();
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    long v = 0;
    std::ifstream(file) >> v;
    EXPECT_EQ(v, 3 * kTimes);
    std::remove(file.c_str());
}

TEST(NamedMutex, TryLockSeesHolderInOtherObject) {
    std::string name = unique("try");
    ipc::NamedMutex a(name), b(name);
    a.lock();
    EXPECT_FALSE(b.try_lock());
    a.unlock();
    EXPECT_TRUE(b.try_lock());
    b.unlock();
}

TEST(InstanceLock, SecondHolderIsRefusedUntilFirstEnds) {
    std::string name = unique("instance");
    {
        auto first = std::make_unique<ipc::InstanceLock>(name);
        EXPECT_TRUE(first->acquired());
        ipc::InstanceLock second(name);
        EXPECT_FALSE(second.acquired());
    }
    ipc::InstanceLock third(name);
    EXPECT_TRUE(third.acquired());
}

}  // namespace
