/*
 * Appends log lines and keeps a log's size and number of files bounded by renaming and deleting
 * files in its folder. LogFile::Append measures the file after its write; past the bound it asks
 * log_aside_name for a free name and calls log_file_bound, which prunes the older files before it
 * moves the live one. Which files count as older is read from the folder each time, by name form
 * and modification time, so nothing has to be remembered between runs. Only LogFile takes a lock;
 * the free functions rely on their caller's.
 */
#include "log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "name_claim.h"
#include "own_file.h"

namespace base {

namespace {

// An empty stamp passes, as all_of holds for an empty range.
bool is_stamp(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(name);
    return out;
}

// lstat, so that a link whose target is gone still counts as a taken name.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool LogFileNames::Matches(std::string_view name) const {
    // Prefix and suffix must not share characters: with "a.b" and ".b" the name "a.b" passes both
    // tests below, and the length given to substr would wrap below zero.
    if (name.size() < prefix.size() + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    return is_stamp(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

LogFileNames LogFileNames::Beside(const std::string& path, std::string_view after,
                                  std::string suffix) {
    const size_t slash = path.rfind('/');
    LogFileNames n;
    // "logs/x.log" with `after` "." gives folder "logs" and prefix "x.log.", which
    // "x.log.1700000000" matches and the live "x.log" does not.
    n.folder = slash == std::string::npos ? "" : path.substr(0, slash);
    n.prefix = path.substr(slash == std::string::npos ? 0 : slash + 1);
    n.prefix.append(after);
    n.suffix = std::move(suffix);
    return n;
}

std::vector<std::string> log_older_files(const LogFileNames& names, const std::string& live) {
    struct Found {
        std::string path;
        timespec written;
    };
    std::vector<Found> found;
    DIR* d = opendir(names.folder.empty() ? "." : names.folder.c_str());
    if (!d) return {};
    while (const dirent* e = readdir(d)) {
        if (!names.Matches(e->d_name)) continue;
        std::string path = joined(names.folder, e->d_name);
        struct stat st {};
        // Plain files only: a link (glog's "<program>.INFO") or a folder is not a log's file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Compared by spelling: `live` has to be written the way joined() builds a path from the
        // folder and the name.
        if (!live.empty() && path == live) continue;
        found.push_back({std::move(path), st.st_mtim});
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
        if (a.written.tv_nsec != b.written.tv_nsec) return a.written.tv_nsec < b.written.tv_nsec;
        // Same time (a coarse clock): a shorter stamp came first ("x.5" before "x.5-1", "-2"
        // before "-10").
        if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
        return a.path < b.path;
    });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (Found& f : found) out.push_back(std::move(f.path));
    return out;
}

void log_files_prune(const LogFileNames& names, unsigned kept, const std::string& live,
                     const std::function<bool(const std::string&)>& in_use) {
    std::vector<std::string> older = log_older_files(names, live);
    if (in_use) std::erase_if(older, in_use);
    // With six files and kept 4, indexes 0 and 1 go. The sum stands on the left because size() -
    // kept would wrap when fewer than `kept` files exist.
    for (size_t i = 0; i + kept < older.size(); ++i) unlink(older[i].c_str());
}

bool log_file_bound(const std::string& live, uint64_t size, const std::string& aside,
                    const LogFileNames& older, const LogFileBound& bound) {
    if (size <= bound.size) return false;
    if (bound.kept == 0) {
        log_files_prune(older, 0, live);
        return unlink(live.c_str()) == 0;
    }
    // Room first: the move then leaves exactly `kept` older files.
    log_files_prune(older, bound.kept - 1, live);
    return move_no_replace(live, aside);
}

std::string log_aside_name(const std::string& path, const std::string& stamp,
                           const std::string& suffix) {
    std::string name = path + stamp + suffix;
    // Ends at "-999" even if that name is taken too; the move that follows replaces no file, so
    // the log then stays where it is.
    for (int n = 1; exists(name) && n < 1000; ++n)
        name = path + stamp + "-" + std::to_string(n) + suffix;
    return name;
}

bool write_all(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure, or the loop could spin without progress.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// older_ is built from the member path_, as the parameter has been moved from by then; this needs
// path_ declared before older_.
LogFile::LogFile(std::string path, LogFileBound bound)
    : path_(std::move(path)), bound_(bound), older_(LogFileNames::Beside(path_, ".")) {}

bool LogFile::Append(std::string_view line) {
    std::lock_guard<std::mutex> g(lock_);
    // Opened by path for each line, so after a move the next line goes to `path_` and not to the
    // file moved aside.
    int fd = append_own_file(AT_FDCWD, path_, 0600);
    if (fd < 0) return false;
    const bool ok = write_all(fd, line);
    struct stat st {};
    const bool sized = fstat(fd, &st) == 0;
    close(fd);
    if (sized && uint64_t(st.st_size) > bound_.size) {
        // The "." makes the new name match older_, so later prunes count this file.
        const std::string aside =
            log_aside_name(path_ + ".", std::to_string(static_cast<long long>(time(nullptr))));
        log_file_bound(path_, uint64_t(st.st_size), aside, older_, bound_);
    }
    return ok;
}

}  // namespace base
