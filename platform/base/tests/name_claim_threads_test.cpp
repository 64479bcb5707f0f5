// Claims of one name on many threads at once, each ended every way a writer ends one: given
// back at once (release), handed to the process's set and given back later (keep, give_back,
// as a writer that failed before its file came), or dropped. The product does so: a
// recording's writer ends its claim while the window's thread claims a snapshot's name. No two
// claims ever hold one name, and under the thread sanitizer every touch of the process's set
// is seen under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/name_claim.h"
#include "base/testing/run_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(NameClaimThreads, ClaimsEndedEveryWayOnThreadsAtOnceNeverShareAName) {
    const fs::path dir = base::testing::run_dir(fs::temp_directory_path(), "name_claim_threads");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "CamT-080000.jpg").string();
    constexpr int kThreads = 8, kRounds = 100;
    std::mutex lock;
    std::set<std::string> held;  // lock; the names the threads hold now
    std::atomic<int> shared{0}, empty{0}, ended[3] = {0, 0, 0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                base::NameClaim claim = base::claim_name(path);
                if (!claim) {
                    ++empty;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> g(lock);
                    if (!held.insert(claim.path()).second) ++shared;
                }
                // Out of the test's set before the name is given back, so a claim that
                // meets a name still in it met a name held.
                const auto drop = [&] {
                    std::lock_guard<std::mutex> g(lock);
                    held.erase(claim.path());
                };
                const int way = (t + i) % 3;
                if (way == 0) {
                    drop();
                    claim.release();
                } else if (way == 1) {
                    drop();
                    const std::string kept = claim.keep();
                    base::give_back(kept);
                } else {
                    drop();  // the claim's end gives it back
                }
                ++ended[way];
            }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(shared.load(), 0) << "claims that met a name another thread held";
    EXPECT_EQ(empty.load(), 0) << "claims that got no name";
    for (int way = 0; way < 3; ++way) EXPECT_GT(ended[way].load(), 0) << "way " << way;
    // Every name given back: the first claim gets the name itself again, and no marker is left.
    EXPECT_EQ(base::claim_name(path).path(), path);
    for (const auto& entry : fs::directory_iterator(dir))
        ADD_FAILURE() << "left in the folder: " << entry.path().filename();
    fs::remove_all(dir);
}

}  // namespace
