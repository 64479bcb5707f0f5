// Tests: what the process holds now, its threads (by name) and its open descriptors (by kind of
// file: "socket:", "pipe:", "anon_inode:" or the path), to compare what a library leaves after
// its release with what it left before. A joined thread stays listed a moment after its
// joiner wakes: wait for the counts (`base::testing::wait_until`), never read them once (or
// read running_threads(), which leaves such a thread out).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace base::testing {

struct ProcessCounts {
    size_t threads = 0;
    std::map<std::string, int> names;  // thread name -> threads
    std::map<std::string, int> files;  // kind of file -> descriptors
    size_t descriptors() const {
        size_t n = 0;
        for (auto& [kind, count] : files) n += size_t(count);
        return n;
    }
    int of(const std::string& kind) const {
        auto it = files.find(kind);
        return it == files.end() ? 0 : it->second;
    }
};

// Sockets, pipes and event descriptors by their kind (their numbers change); paths as they are,
// less the kernel's " (deleted)": a descriptor the process inherited (ctest's own log) is the
// same file when its parent removes the name meanwhile.
inline std::string kind_of_file(const std::string& target) {
    for (const char* kind : {"socket:", "pipe:", "anon_inode:"})
        if (target.rfind(kind, 0) == 0) return kind;
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        return target.substr(0, target.size() - deleted.size());
    return target;
}

inline ProcessCounts process_counts() {
    ProcessCounts c;
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e)) {
        ++c.threads;
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        ++c.names[name];
    }
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e)) {
        std::error_code r;
        const auto target = std::filesystem::read_symlink(it->path(), r);
        if (!r) ++c.files[kind_of_file(target.string())];
    }
    return c;
}

// A sanitizer starts a thread of its own with the process's first (the thread sanitizer's
// background thread), and it stays: a baseline of the threads taken before any thread ran
// would count it as one a library left. Called before such a baseline.
inline void start_sanitizer_threads() {
    std::thread([] {}).join();
}

// The threads that run now, by number (gettid), with their names: a thread whose exit began
// (PF_EXITING, the stat record's flags) is left out, so a thread a library joined is not
// counted even while the kernel still lists it. Read at the moment a release returns: whatever
// it lists of the library's beyond the few it keeps was not waited for.
inline std::map<int, std::string> running_threads() {
    std::map<int, std::string> out;
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e)) {
        std::ifstream stat(it->path() / "stat");
        std::string record;
        std::getline(stat, record);
        const size_t close = record.rfind(')');
        if (close == std::string::npos) continue;  // ended meanwhile
        // After the name: state, ppid, pgrp, session, tty, tpgid, flags.
        std::istringstream fields(record.substr(close + 1));
        std::string field;
        unsigned long flags = 0;
        for (int i = 0; i < 7 && fields >> field; ++i)
            if (i == 6) flags = std::stoul(field);
        if (!fields || (flags & 0x4u)) continue;  // PF_EXITING
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        out[std::stoi(it->path().filename().string())] = name;
    }
    return out;
}

// What `now` holds beyond `base` ("" for nothing): threads by name, descriptors by kind.
inline std::string beyond(const ProcessCounts& now, const ProcessCounts& base) {
    std::string out;
    if (now.threads > base.threads) {
        out += std::to_string(now.threads - base.threads) + " threads (";
        for (auto& [name, count] : now.names) {
            auto it = base.names.find(name);
            const int before = it == base.names.end() ? 0 : it->second;
            if (count > before) out += std::to_string(count - before) + " x " + name + " ";
        }
        out += "); ";
    }
    for (auto& [kind, count] : now.files)
        if (count > base.of(kind))
            out += std::to_string(count - base.of(kind)) + " x " + kind + "; ";
    return out;
}

// Whether `now` holds no more than `base` and at most `threads` threads, `sockets` sockets and
// `events` event descriptors (epoll, eventfd) more, and nothing else.
inline bool within(const ProcessCounts& now, const ProcessCounts& base, int threads, int sockets,
                   int events) {
    if (int(now.threads) > int(base.threads) + threads) return false;
    for (auto& [kind, count] : now.files) {
        const int most = kind == "socket:" ? sockets : kind == "anon_inode:" ? events : 0;
        if (count > base.of(kind) + most) return false;
    }
    return true;
}

}  // namespace base::testing
