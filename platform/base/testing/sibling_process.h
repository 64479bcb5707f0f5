// Two writers of one kind in two processes at once: a test case that runs part of itself in
// processes of its own program.
//
// The case calls run_siblings(folder, what): its own program is started `count` times with
// --gtest_filter naming the case itself and the sibling's role in the environment. Each runs
// the same case, in which sibling() now gives that role; the case does the sibling's part
// (`what` says which) and returns, and the sibling ends as a test program does (exit code 0
// when its part passed). The test's own process never sees a role, so the case is listed and
// run once. Siblings meet at named steps (meet()) through files in the shared folder: each is
// known to have come to a step before any goes past it (two writers choose their names before
// either file exists).
//
// A sibling gets the test's environment (its folders, its display, the run's sanitizer
// settings), less the variables that would make its test framework write where the test's
// own writes (GTEST_*), and dies with the test (start_peer).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/peer_process.h"
#include "base/testing/wait_until.h"

namespace base::testing {

inline constexpr const char* kSiblingIndex = "BASE_TESTING_SIBLING";
inline constexpr const char* kSiblingCount = "BASE_TESTING_SIBLING_COUNT";
inline constexpr const char* kSiblingFolder = "BASE_TESTING_SIBLING_FOLDER";
inline constexpr const char* kSiblingWhat = "BASE_TESTING_SIBLING_WHAT";

struct Sibling {
    int index = 0;       // 0 ... count - 1
    int count = 0;       // siblings started together
    std::string folder;  // shared by the siblings and their test
    std::string what;    // the part to do
};

// This process's role when a test started it as a sibling; none in the test's own run.
inline std::optional<Sibling> sibling() {
    const char* index = std::getenv(kSiblingIndex);
    const char* count = std::getenv(kSiblingCount);
    const char* folder = std::getenv(kSiblingFolder);
    const char* what = std::getenv(kSiblingWhat);
    if (!index || !count || !folder || !what) return std::nullopt;
    return Sibling{std::atoi(index), std::atoi(count), folder, what};
}

// Every sibling has come to `step` (each marks its coming in the shared folder); false when
// the others did not come within the limit.
inline bool meet(const Sibling& self, const std::string& step,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const std::filesystem::path at = std::filesystem::path(self.folder) / "meet";
    std::filesystem::create_directories(at);
    std::ofstream(at / (step + "." + std::to_string(self.index))).flush();
    return wait_until(
        [&] {
            for (int i = 0; i < self.count; ++i)
                if (!std::filesystem::exists(at / (step + "." + std::to_string(i)))) return false;
            return true;
        },
        limit);
}

// A line a sibling leaves for its test (what it wrote, the name it was given).
inline void tell(const Sibling& self, const std::string& line) {
    std::ofstream(std::filesystem::path(self.folder) / ("told." + std::to_string(self.index)),
                  std::ios::app)
        << line << "\n";
}

// What sibling `index` told (tell), line by line.
inline std::vector<std::string> told(const std::string& folder, int index) {
    std::vector<std::string> lines;
    std::ifstream in(std::filesystem::path(folder) / ("told." + std::to_string(index)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The one line each of `count` siblings told (the name it wrote its file under); "" for a
// sibling that told none, or more than one.
inline std::vector<std::string> told_once_each(const std::string& folder, int count = 2) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> got = told(folder, i);
        lines.push_back(got.size() == 1 ? got[0] : std::string());
    }
    return lines;
}

// Starts `count` siblings running the current test case with `what`, sharing `folder` (made
// afresh), and waits for them (killing those still running after `limit`). For each, "" when
// it ended cleanly (exit code 0, no sanitizer report), else how it ended.
inline std::vector<std::string> run_siblings(
    const std::string& folder, const std::string& what, int count = 2,
    std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::unique_ptr<ErrorTap>> taps;
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e) {
            const std::string entry(*e);
            if (!entry.starts_with("GTEST_") && !entry.starts_with("BASE_TESTING_SIBLING"))
                env.push_back(entry);
        }
        env.push_back(std::string(kSiblingIndex) + "=" + std::to_string(i));
        env.push_back(std::string(kSiblingCount) + "=" + std::to_string(count));
        env.push_back(std::string(kSiblingFolder) + "=" + folder);
        env.push_back(std::string(kSiblingWhat) + "=" + what);
        taps.push_back(std::make_unique<ErrorTap>());
        pids.push_back(start_peer({"/proc/self/exe", filter, "--gtest_brief=1"},
                                  {.err = taps.back()->fd()}, &env));
        taps.back()->started();
    }
    std::vector<std::string> ends;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = -1;
        if (pids[i] < 0) {
            ends.push_back("it could not be started");
            continue;
        }
        for (;;) {
            int s = 0;
            const pid_t r = waitpid(pids[i], &s, WNOHANG);
            if (r == pids[i]) {
                status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
                break;
            }
            if (r < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= until) {
                kill(pids[i], SIGKILL);
                while (waitpid(pids[i], &s, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ends.push_back(unclean_end(status, taps[i]->text()));
    }
    return ends;
}

}  // namespace base::testing
