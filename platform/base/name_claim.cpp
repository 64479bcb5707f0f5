#include "name_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "own_file.h"
#include "text_cut.h"

namespace base {

namespace {

constexpr int kNumbers = 10000;
// Kept names whose files exist are forgotten once this many are kept; past the second bound
// the oldest go (a writer that never made its file). Each holds its marker's descriptor, so
// the bounds stay well inside a process's descriptors (a file that arrives through a commit or
// a move frees its name at once: only names whose files never came wait here).
constexpr size_t kKeptLook = 64;
constexpr size_t kKeptMost = 256;
constexpr size_t kNameMax = 255;  // bytes of one file name (NAME_MAX)
constexpr std::string_view kMarkerEnd = ".claim";

struct Entry {
    int holds = 0;      // claims alive
    bool kept = false;  // held until a file stands under the name
    uint64_t order = 0;
    int marker = -1;  // the claim's marker, locked; -1 where none could be had
    pid_t owner = 0;  // the process that took the marker (a forked child shares it)
};

struct Claims {
    std::mutex lock;
    std::map<std::string, Entry> names;  // lock
    size_t kept = 0;                     // lock; entries kept
    size_t look_at = kKeptLook;          // lock; kept entries that make prune look
    uint64_t next = 0;                   // lock
};

void drop_markers_at_exit();

Claims& claims() {
    static Claims* c = new Claims;  // never destroyed: writers may claim during exit
    // A process that ends normally takes its markers along (a killed one leaves them to the
    // next that looks); the claims themselves stay for writers still running.
    static struct AtExit {
        ~AtExit() { drop_markers_at_exit(); }
    } at_exit;
    return *c;
}

bool exists(const std::string& path, int* error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return true;
    *error = errno == ENOENT ? 0 : errno;
    return false;
}

uint64_t fnv1a(std::string_view s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char ch : s) h = (h ^ ch) * 1099511628211ull;
    return h;
}

// What taking a marker came to.
struct Marker {
    int fd = -1;             // locked by this process
    bool elsewhere = false;  // another holder has the name (or the marker cannot be opened)
    // The holder is this process: its lock was taken through another copy of the set (each
    // shared library of the suite links its own copy of this unit), by the writer the name
    // was given to.
    bool this_process = false;
    int error = 0;  // the folder refuses the marker: ENOENT, EACCES, EROFS, ...
};

// The process whose number a locked marker holds, 0 when it holds none (yet).
pid_t marker_holder(int fd) {
    char text[16] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && *end == '\n' && pid > 0 ? pid_t(pid) : 0;
}

// Writes this process's number in a marker it made (so a copy of the set elsewhere in the
// process knows the claim as its process's).
void tell_holder(int fd) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const bool told = ::pwrite(fd, pid.data(), pid.size(), 0) > 0;
}

// Locks the marker of `path` without waiting. Only a marker this process makes (O_EXCL) is
// written; one that stands is opened read-only without following a link or blocking and is
// looked at only when it is a regular file of one link of this user (base::open_own_file):
// anything else there (a link, a hard link to a file elsewhere, a FIFO, a folder, another
// user's file) holds the name for someone else. An own marker that nobody locks is a killed
// writer's: it is removed while locked and made afresh. A descriptor is checked against the
// name after its lock: a marker removed by its holder between our open and our lock is one
// nobody else looks at any more.
Marker take_marker(const std::string& path) {
    const std::string name = claim_marker(path);
    for (int tries = 0; tries < 16; ++tries) {
        const int made = make_own_file(AT_FDCWD, name, 0644);
        if (made >= 0) {
            if (::flock(made, LOCK_EX | LOCK_NB) != 0) {
                const int e = errno;
                // Another taker locked it between the making and the lock (it takes it for a
                // left marker and makes its own): look again.
                if (e == EWOULDBLOCK || e == EINTR) {
                    ::close(made);
                    continue;
                }
                // No locks on this file system: the claim is the process's alone, and the
                // marker tells nobody anything.
                if (still_named(made, AT_FDCWD, name)) ::unlink(name.c_str());
                ::close(made);
                return {};
            }
            if (still_named(made, AT_FDCWD, name)) {
                tell_holder(made);
                Marker m;
                m.fd = made;
                return m;
            }
            ::close(made);
            continue;
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e != EEXIST) {
            // A folder that refuses a new marker refuses the file too.
            Marker m;
            m.error = e;
            return m;
        }
        const OwnFile found = open_own_file(AT_FDCWD, name);
        if (found.fd < 0) {
            if (!found.stands) continue;  // gone meanwhile
            Marker m;
            m.elsewhere = true;
            return m;
        }
        if (::flock(found.fd, LOCK_EX | LOCK_NB) != 0) {
            const int le = errno;
            Marker m;
            if (le == EWOULDBLOCK) {
                m.elsewhere = true;
                m.this_process = marker_holder(found.fd) == ::getpid();
            } else if (le != EINTR) {
                // No locks on this file system: the claim is the process's alone.
                if (still_named(found.fd, AT_FDCWD, name)) ::unlink(name.c_str());
            }
            ::close(found.fd);
            if (le == EINTR) continue;
            return m;
        }
        // A killed writer's marker: removed while locked, then made afresh.
        if (still_named(found.fd, AT_FDCWD, name) && ::unlink(name.c_str()) != 0) {
            const int ue = errno;
            ::close(found.fd);
            Marker m;
            m.error = ue;
            return m;
        }
        ::close(found.fd);
    }
    Marker m;
    m.elsewhere = true;  // markers coming and going all the while: taken for now
    return m;
}

// Removed while still locked, so that whoever opened it meanwhile sees it gone (take_marker);
// only while it is still the marker of that name (one this process's other copy of the set
// removed once the file came may since be another claim's).
void drop_marker(const std::string& path, int fd) {
    if (fd < 0) return;
    const std::string name = claim_marker(path);
    if (still_named(fd, AT_FDCWD, name)) ::unlink(name.c_str());
    ::close(fd);
}

// A marker left beside a file that holds the name now (its writer was killed before it could
// remove it) goes, unless its holder still runs.
void drop_stale_marker(const std::string& path) {
    struct stat st {};
    if (::lstat(claim_marker(path).c_str(), &st) != 0) return;
    const Marker m = take_marker(path);
    drop_marker(path, m.fd);
}

void drop_markers_at_exit() {
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    for (auto& [path, e] : c.names) {
        if (e.marker < 0) continue;
        if (e.owner == getpid())
            drop_marker(path, e.marker);
        else
            ::close(e.marker);
        e.marker = -1;
    }
}

// Caller holds c.lock.
void erase(Claims& c, std::map<std::string, Entry>::iterator it) {
    if (it->second.kept) --c.kept;
    if (it->second.owner == getpid())
        drop_marker(it->first, it->second.marker);
    else if (it->second.marker >= 0)
        ::close(it->second.marker);
    c.names.erase(it);
}

// A kept name whose file arrived through another copy of the set (the picture writer's, which
// removed the marker once the file stood there) frees its marker's descriptor when this copy is
// next used: an unlinked marker holds the disk busy (a remount or an unmount fails) and claims
// nothing. Caller holds c.lock.
void settle_kept(Claims& c) {
    if (c.kept == 0) return;
    for (auto it = c.names.begin(); it != c.names.end();) {
        auto here = it++;
        Entry& e = here->second;
        if (!e.kept || e.holds > 0 || e.marker < 0) continue;
        struct stat st {};
        if (::fstat(e.marker, &st) != 0 || st.st_nlink > 0) continue;
        int error = 0;
        if (exists(here->first, &error)) {
            erase(c, here);
        } else {
            ::close(e.marker);
            e.marker = -1;
        }
    }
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
        if (it != c.names.end() && it->second.holds <= 0)
            erase(c, it);
        else if (it == c.names.end())
            drop_stale_marker(path);
        return false;
    }
    return *error == 0 && it == c.names.end();
}

// Claims a name free in this process (free_name) for every process: its marker, with the
// name looked at again under the lock (a file that came meanwhile holds it). False when it is
// taken; *error when the folder refuses the marker.
bool refuses_writing(int error) {
    return error == EROFS || error == EACCES || error == EPERM || error == ENOSPC ||
           error == EDQUOT;
}

bool claim_free(Claims& c, const std::string& path, int* error) {
    *error = 0;
    const Marker m = take_marker(path);
    if (m.elsewhere) return false;
    // A folder that refuses the marker (read-only, full, not ours to write) refuses the file
    // too, to every process: the claim is this process's alone, and the writer that tries the
    // file says why it cannot be written. One that does not exist has no name to give.
    if (m.error != 0 && !refuses_writing(m.error)) {
        *error = m.error;
        return false;
    }
    if (exists(path, error)) {
        drop_marker(path, m.fd);
        return false;
    }
    Entry& e = c.names[path];
    e.holds = 1;
    e.order = ++c.next;
    e.marker = m.fd;
    e.owner = getpid();
    return true;
}

// A kept name whose file moved on is free again. Caller holds c.lock.
void forget_kept(Claims& c, const std::string& path) {
    auto it = c.names.find(path);
    if (it != c.names.end() && it->second.kept && it->second.holds <= 0) erase(c, it);
}

}  // namespace

std::string claim_marker(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(start);
    std::string out = path.substr(0, start) + ".";
    if (1 + name.size() + kMarkerEnd.size() <= kNameMax) {
        out.append(name);
    } else {
        // Names that share their beginning stay apart by the hash of the whole.
        char hash[24];
        std::snprintf(hash, sizeof hash, ".%016llx", (unsigned long long)fnv1a(name));
        const size_t room = kNameMax - 1 - kMarkerEnd.size() - std::strlen(hash);
        out.append(name.substr(0, utf8_cut(name.data(), name.size(), room)));
        out += hash;
    }
    out.append(kMarkerEnd);
    return out;
}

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
    settle_kept(c);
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
    settle_kept(c);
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
    settle_kept(c);
    prune(c);
    for (int i = 0; i <= kNumbers; ++i) {
        std::string candidate = i == 0 ? path : numbered_name(path, names.first + i - 1);
        int error = 0;
        if (free_name(c, candidate, &error) && claim_free(c, candidate, &error))
            return NameClaim(std::move(candidate));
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
    settle_kept(c);
    auto it = c.names.find(path);
    if (it == c.names.end()) {
        it = c.names.emplace(path, Entry{}).first;
        it->second.marker = take_marker(path).fd;
        it->second.owner = getpid();
    }
    Entry& e = it->second;
    ++e.holds;
    e.order = ++c.next;
    return NameClaim(path);
}

bool name_claimed(const std::string& path) {
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    settle_kept(c);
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

void give_back(const std::string& path) {
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    settle_kept(c);
    forget_kept(c, path);
}

bool is_claim_marker(const std::string& file_name) {
    return file_name.size() > 1 + kMarkerEnd.size() && file_name[0] == '.' &&
           file_name.find('/') == std::string::npos && file_name.ends_with(kMarkerEnd);
}

std::string marked_name(const std::string& marker) {
    if (!is_claim_marker(marker)) return {};
    return marker.substr(1, marker.size() - 1 - kMarkerEnd.size());
}

bool remove_left_marker(const std::string& marker) {
    const size_t slash = marker.rfind('/');
    if (slash == std::string::npos) return remove_left_marker_at(AT_FDCWD, marker);
    const std::string folder = slash == 0 ? "/" : marker.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool removed = remove_left_marker_at(dir, marker.substr(slash + 1));
    ::close(dir);
    return removed;
}

bool remove_left_marker_at(int dir, const std::string& name) {
    if (!is_claim_marker(name)) return false;
    const OwnFile found = open_own_file(dir, name);
    if (found.fd < 0) return false;
    // A live claim holds the lock (this process's own through another descriptor too: flock
    // locks belong to the open file); removed while locked, as its holder removes it.
    const bool removed = ::flock(found.fd, LOCK_EX | LOCK_NB) == 0 &&
                         still_named(found.fd, dir, name) && ::unlinkat(dir, name.c_str(), 0) == 0;
    ::close(found.fd);
    return removed;
}

void moved_away(const std::string& from, const std::string& to) {
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    settle_kept(c);
    forget_kept(c, from);
    if (!to.empty()) forget_kept(c, to);
}

namespace {

// Moves `from` onto `to`, which this process may hold (`held`: in this set, by the caller)
// or else claims for the moment of the move. `callers`: `to` is the name the caller chose, so
// a claim of it elsewhere in this process is the caller's too. Caller holds c.lock.
bool move_claimed(Claims& c, const std::string& from, const std::string& to, bool held,
                  bool callers) {
    Marker m;
    if (!held) {
        m = take_marker(to);
        if (m.elsewhere && !(callers && m.this_process)) {
            errno = EEXIST;
            return false;
        }
        // A folder that refuses the marker is left to the move to judge (it says why).
    }
    const bool moved = move_no_replace(from, to);
    const int error = errno;
    drop_marker(to, m.fd);
    // A file that never came (a recording stopped before its first picture) gives its kept
    // name back as a file that moved on does.
    struct stat st {};
    if (!moved && error == ENOENT && ::lstat(from.c_str(), &st) != 0 && errno == ENOENT)
        forget_kept(c, from);
    if (moved) {
        forget_kept(c, from);
        forget_kept(c, to);
        // The file holds the name now: the marker the process took through another copy of
        // the set has done its work (that copy closes its descriptor when it next looks).
        if (m.this_process) ::unlink(claim_marker(to).c_str());
    }
    errno = error;
    return moved;
}

}  // namespace

bool move_to_name(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) {
        errno = EINVAL;
        return false;
    }
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    settle_kept(c);
    return move_claimed(c, from, to, c.names.count(to) != 0, true);
}

std::string move_to_free_name(const std::string& from, const std::string& to, FreeNames names) {
    if (from.empty() || to.empty()) {
        errno = EINVAL;
        return {};
    }
    Claims& c = claims();
    std::lock_guard<std::mutex> g(c.lock);
    settle_kept(c);
    for (int i = 0; i <= kNumbers; ++i) {
        const std::string candidate = i == 0 ? to : numbered_name(to, names.first + i - 1);
        auto it = c.names.find(candidate);
        bool held = it != c.names.end();
        if (i > 0 && held) {
            int error = 0;
            if (it->second.holds > 0 || !exists(candidate, &error)) continue;
            erase(c, it);
            held = false;
        }
        if (move_claimed(c, from, candidate, held, i == 0)) return candidate;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

}  // namespace base
