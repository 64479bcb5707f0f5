// A folder of this test process for what it writes: <parent>/<name>/<process id>, made empty at
// the first call and removed with everything in it when the process ends, so that runs do
// not pile up folders (one per test, as ctest starts a process per test).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace base::testing {

namespace run_dir_detail {

struct Folders {
    std::mutex m;
    std::set<std::filesystem::path> made;  // m
    ~Folders() {
        std::error_code ec;
        for (const auto& d : made) {
            std::filesystem::remove_all(d, ec);
            // The <name> folder goes too once no other process uses it.
            std::filesystem::remove(d.parent_path(), ec);
        }
    }
};

inline Folders& folders() {
    static Folders f;
    return f;
}

}  // namespace run_dir_detail

inline std::filesystem::path run_dir(const std::filesystem::path& parent, const std::string& name) {
    auto d = parent / name / std::to_string(getpid());
    auto& f = run_dir_detail::folders();
    std::lock_guard<std::mutex> g(f.m);
    // Another process that ends removes the <name> folder once it is empty: it may go between
    // its making and its child's; made again then.
    std::error_code ec;
    // What a process of the same number left (one that was killed) is not this one's.
    if (!f.made.count(d)) std::filesystem::remove_all(d, ec);
    for (int tries = 0; tries < 100 && !std::filesystem::is_directory(d); ++tries)
        std::filesystem::create_directories(d, ec);
    if (!std::filesystem::is_directory(d)) std::filesystem::create_directories(d);
    f.made.insert(d);
    return d;
}

}  // namespace base::testing
