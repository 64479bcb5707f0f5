#include "name_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace base {

namespace {

constexpr int kNumbers = 10000;
// Kept names whose files exist are forgotten once this many are kept; past the second bound
// the oldest go (a writer that never made its file).
constexpr size_t kKeptLook = 1024;
constexpr size_t kKeptMost = 4096;

struct Entry {
    int holds = 0;      // claims alive
    bool kept = false;  // held until a file stands under the name
    uint64_t order = 0;
};

struct Claims {
    std::mutex lock;
    std::map<std::string, Entry> names;  // lock
    size_t kept = 0;                     // lock; entries kept
    size_t look_at = kKeptLook;          // lock; kept entries that make prune look
    uint64_t next = 0;                   // lock
};

Claims& claims() {
    static Claims* c = new Claims;  // never destroyed: writers may claim during exit
    return *c;
}

bool exists(const std::string& path, int* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return true;
    *error = errno == ENOENT ? 0 : errno;
    return false;
}

// Caller holds c.lock.
void erase(Claims& c, std::map<std::string, Entry>::iterator it) {
    if (it->second.kept) --c.kept;
    c.names.erase(it);
}

void prune(Claims& c) {
    if (c.kept < c.look_at) return;
    std::vector<std::map<std::string, Entry>::iterator> waiting;
    for (auto it = c.names.begin(); it != c.names.end();) {
        auto here = it++;
        if (!here->second.kept || here->second.holds > 0) continue;
        int error = 0;
        if (exists(here->first, &error))
            erase(c, here);
        else
            waiting.push_back(here);
    }
    if (c.kept > kKeptMost) {
        std::sort(waiting.begin(), waiting.end(),
                  [](const auto& a, const auto& b) { return a->second.order < b->second.order; });
        for (size_t i = 0; i < waiting.size() && c.kept > kKeptMost; ++i) erase(c, waiting[i]);
    }
    // Names still waiting for their files are looked at again once as many more are kept.
    c.look_at = std::max(kKeptLook, 2 * c.kept);
}

// Whether `path` is free: no file and no hold. A kept name whose file exists is forgotten.
// *error: an lstat failure other than "no such file" (the name cannot be judged).
bool free_name(Claims& c, const std::string& path, int* error) {
    *error = 0;
    auto it = c.names.find(path);
    if (exists(path, error)) {
        if (it != c.names.end() && it->second.holds <= 0) erase(c, it);
        return false;
    }
    return *error == 0 && it == c.names.end();
}

// A kept name whose file moved on is free again. Caller holds c.lock.
void forget_kept(Claims& c, const std::string& path) {
    auto it = c.names.find(path);
    if (it != c.names.end() && it->second.kept && it->second.holds <= 0) erase(c, it);
}

}  // namespace

std::string numbered_name(const std::string& path, int n) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= start) dot = path.size();
    return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

NameClaim::NameClaim(NameClaim&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

NameClaim& NameClaim::operator=(NameClaim&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

NameClaim::~NameClaim() { release(); }

std::string NameClaim::keep() {
    std::string path = std::move(path_);
    path_.clear();
    if (path.empty()) return path;
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.names.find(path);
    if (it == c.names.end()) return path;
    Entry& e = it->second;
    --e.holds;
    if (!e.kept) ++c.kept;
    e.kept = true;
    e.order = ++c.next;
    return path;
}

void NameClaim::release() {
    if (path_.empty()) return;
    const std::string path = std::move(path_);
    path_.clear();
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.names.find(path);
    if (it == c.names.end()) return;
    // The last hold gives the name back, kept or not.
    if (--it->second.holds <= 0) {
        it->second.holds = 0;
        erase(c, it);
    }
}

NameClaim claim_name(const std::string& path, FreeNames names) {
    if (path.empty()) return {};
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    prune(c);
    for (int i = 0; i <= kNumbers; ++i) {
        std::string candidate = i == 0 ? path : numbered_name(path, names.first + i - 1);
        int error = 0;
        if (free_name(c, candidate, &error)) {
            Entry& e = c.names[candidate];
            e.holds = 1;
            e.order = ++c.next;
            return NameClaim(std::move(candidate));
        }
        if (error != 0) {
            errno = error;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

NameClaim hold_name(const std::string& path) {
    if (path.empty()) return {};
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    Entry& e = c.names[path];
    ++e.holds;
    e.order = ++c.next;
    return NameClaim(path);
}

bool name_claimed(const std::string& path) {
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.names.find(path);
    if (it == c.names.end()) return false;
    if (it->second.holds > 0) return true;
    int error = 0;
    if (!exists(path, &error)) return true;
    erase(c, it);
    return false;
}

bool move_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a hard link refuses an existing name too.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

void moved_away(const std::string& from) {
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    forget_kept(c, from);
}

std::string move_to_free_name(const std::string& from, const std::string& to, FreeNames names) {
    if (from.empty() || to.empty()) {
        errno = EINVAL;
        return {};
    }
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    for (int i = 0; i <= kNumbers; ++i) {
        const std::string candidate = i == 0 ? to : numbered_name(to, names.first + i - 1);
        if (i > 0) {
            auto it = c.names.find(candidate);
            if (it != c.names.end()) {
                int error = 0;
                if (it->second.holds > 0 || !exists(candidate, &error)) continue;
                erase(c, it);
            }
        }
        if (move_no_replace(from, candidate)) {
            forget_kept(c, from);
            return candidate;
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

}  // namespace base
