// Files of another user, for tests of what a program does with them. Only root may give a file
// away, and not in a user namespace that maps no other id (chown gives EINVAL there): a test
// asks first and skips what it cannot make, saying why.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace base::testing {

inline constexpr uid_t kOtherUser = 54321;

// "" when this process can give a file to kOtherUser, else why not (for the skip message).
inline std::string cannot_give_away() {
    const std::filesystem::path probe =
        std::filesystem::temp_directory_path() / ("other_user_probe_" + std::to_string(getpid()));
    std::ofstream(probe).put('x');
    std::string why;
    if (::chown(probe.c_str(), kOtherUser, kOtherUser) != 0)
        why = std::string("chown to another user: ") + std::strerror(errno);
    std::filesystem::remove(probe);
    return why;
}

// Whether the case `what`, which gives a file away, can run here; when not, says so in the
// test's report (and on the test's error output, where ctest shows it).
inline bool other_user_or_skip(const char* what) {
    static const std::string why = cannot_give_away();
    if (!why.empty()) {
        ::testing::Test::RecordProperty(std::string("not_run: ") + what, why);
        std::fprintf(stderr, "not run (%s): %s\n", why.c_str(), what);
    }
    return why.empty();
}

}  // namespace base::testing
