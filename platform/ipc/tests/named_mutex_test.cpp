#include "ipc/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// A lock file with the data: another process is refused while a holder lives, and takes it
// once the holder ended, a killed one too.
TEST(InstanceLock, ALockFileIsHeldAcrossProcessesUntilItsHolderEnds) {
    char tmpl[] = "/tmp/instance_lock_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const ipc::LockFile file{std::string(tmpl) + "/.lock"};
    // The exit status of a child that asks for the lock: 0 held, 1 refused.
    auto other = [&] {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            base::testing::die_with_parent(parent);
            ipc::InstanceLock lock(file);
            _exit(lock.acquired() ? 0 : 1);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    {
        ipc::InstanceLock first(file);
        ASSERT_TRUE(first.acquired());
        EXPECT_EQ(other(), 1);
        ipc::InstanceLock second(file);  // a second object of the same process too
        EXPECT_FALSE(second.acquired());
    }
    EXPECT_EQ(other(), 0);
    // A holder killed while it holds the lock leaves it free.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t parent = getpid();
    const pid_t holder = fork();
    if (holder == 0) {
        base::testing::die_with_parent(parent);
        ipc::InstanceLock lock(file);
        const char c = lock.acquired() ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(other(), 1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(other(), 0);
    close(ready[0]);
    close(ready[1]);
    std::remove(file.path.c_str());
    rmdir(tmpl);
}

}  // namespace
