#include "left_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "file_writers.h"
#include "name_claim.h"
#include "own_file.h"
#include "pending_file.h"

namespace base {

namespace {

// Whether the open folder is the system's root, "/".
bool system_root(const struct stat& here) {
    struct stat root {};
    return ::stat("/", &root) != 0 || (here.st_dev == root.st_dev && here.st_ino == root.st_ino);
}

struct Walk {
    const SweepRules& rules;
    const SweptFolder& given;
    FolderSweep& out;

    // Whether the program writes a file of that name here.
    bool ours(const std::string& file_name) const { return !given.files || given.files(file_name); }

    // The writer of a temporary of one of the folder's files (the caller's older form only
    // where any name is the program's); 0 for none.
    pid_t left_writer(const std::string& name) const {
        if (const pid_t writer = temporary_writer(name))
            return ours(temporary_final_name(name)) ? writer : 0;
        return !given.files && rules.old_temporary ? rules.old_temporary(name) : 0;
    }

    // Whether the entry was a marker or a temporary (removed, or left to its writer; a marker
    // of a name the program does not write here is someone else's file).
    bool cleared(int dir, const std::string& name) {
        if (is_claim_marker(name)) {
            if (ours(marked_name(name)) && remove_left_marker_at(dir, name)) ++out.markers;
            return true;
        }
        const pid_t writer = left_writer(name);
        if (writer == 0) return false;
        if (!temporary_left(writer)) {
            ++out.kept;
            return true;
        }
        // A writer the number does not show (of another process namespace, or of another
        // machine over a share) may still hold it.
        if (writers_gone(dir, name) && remove_own_file(dir, name))
            ++out.temporaries;
        else
            ++out.kept;
        return true;
    }

    void entry(int dir, const std::string& path, const std::string& name) {
        if (rules.clear && cleared(dir, name)) return;
        if (!given.left || !rules.left || !rules.left(name)) return;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && own_file(st))
            out.left.push_back(path + "/" + name);
    }

    void folder(int dir, const std::string& path, size_t depth) {
        DIR* d = ::fdopendir(dir);
        if (!d) {
            ::close(dir);
            return;
        }
        std::vector<std::pair<std::string, bool>> entries;  // name, a folder of the next level
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth < given.levels.size() && given.levels[depth](name))
                    entries.emplace_back(name, true);
            } else if (!given.files || depth == given.levels.size()) {
                entries.emplace_back(name, false);
            }
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, sub] : entries) {
            if (!sub) {
                entry(::dirfd(d), path, name);
                continue;
            }
            const int inner =
                ::openat(::dirfd(d), name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (inner < 0) continue;
            folder(inner, path + "/" + name, depth + 1);
        }
        ::closedir(d);
    }
};

std::string without_slash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

bool any_name(std::string_view) { return true; }

int open_walked_folder(const std::string& folder, std::string* why) {
    if (folder.empty() || folder[0] != '/') {
        *why = "not an absolute folder";
        return -1;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (dir < 0 || ::fstat(dir, &st) != 0) {
        *why = std::strerror(dir < 0 ? errno : EBADF);
        if (dir >= 0) ::close(dir);
        return -1;
    }
    if (system_root(st)) {
        *why = "the system's root";
        ::close(dir);
        return -1;
    }
    return dir;
}

std::vector<FolderSweep> sweep_folders(const std::vector<SweptFolder>& folders,
                                       const SweepRules& rules) {
    // The most levels first, so that a folder given twice is walked with them.
    std::vector<const SweptFolder*> order;
    for (const SweptFolder& f : folders) order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [](const SweptFolder* a, const SweptFolder* b) {
        return a->levels.size() > b->levels.size();
    });
    std::set<std::pair<dev_t, ino_t>> walked;
    std::vector<FolderSweep> out;
    for (const SweptFolder* f : order) {
        FolderSweep sweep;
        sweep.folder = without_slash(f->path);
        // The folder given may be reached through a link (the user's choice of folder); what
        // lies below it never is.
        const int dir = open_walked_folder(sweep.folder, &sweep.skipped);
        struct stat st {};
        if (dir < 0) {
            out.push_back(std::move(sweep));
            continue;
        }
        if (::fstat(dir, &st) != 0) {
            sweep.skipped = std::strerror(errno);
            ::close(dir);
        } else if (!walked.insert({st.st_dev, st.st_ino}).second) {
            sweep.skipped = "walked already";
            ::close(dir);
        } else {
            Walk{rules, *f, sweep}.folder(dir, sweep.folder, 0);
        }
        out.push_back(std::move(sweep));
    }
    return out;
}

std::string sweep_line(const FolderSweep& f) {
    if (!f.skipped.empty()) return "not swept " + f.folder + ": " + f.skipped;
    return "swept " + f.folder + ": " + std::to_string(f.markers) + " claim markers and " +
           std::to_string(f.temporaries) + " temporaries of writers that are gone removed, " +
           std::to_string(f.kept) + " temporaries of writers that may still run kept, " +
           std::to_string(f.left.size()) + " recordings left unfinished";
}

std::vector<std::string> finished_lines(const std::vector<FinishedRecording>& done, size_t most) {
    std::vector<std::string> out;
    for (size_t i = 0; i < done.size() && i < most; ++i)
        out.push_back(done[i].to.empty() ? "a recording left unfinished stays " + done[i].from +
                                               ": " + done[i].error
                                         : "a recording left unfinished is now " + done[i].to);
    if (done.size() > most)
        out.push_back(std::to_string(done.size() - most) +
                      " more recordings left unfinished are not named here");
    return out;
}

FinishedRecording finish_left_recording(
    const std::string& path, time_t begin,
    const std::function<int64_t(const std::string&)>& duration_ms,
    const std::function<std::string(time_t end)>& move) {
    FinishedRecording out{path, {}, {}};
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        out.error = "not an absolute path";
        return out;
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dir < 0) {
        out.error = std::strerror(errno);
        return out;
    }
    const std::string name = path.substr(slash + 1);
    const FileWriters writers = file_writers_at(dir, name);
    // A recording under way has a begin-only name too; its writer may be a copy over other
    // user folders that shares this records folder, or one on another machine of a share.
    const bool gone = writers_gone(dir, name);
    ::close(dir);
    if (!gone) {
        out.error = writers == FileWriters::some       ? "a process still writes it"
                    : writers == FileWriters::not_ours ? "it is another user's"
                                                       : "its writer may still run (a share "
                                                         "that cannot tell, changed lately)";
        return out;
    }
    // The reader reads the whole file to find where its last picture ends.
    const int64_t ms = duration_ms(path);
    if (ms < 0) {
        out.error = "no video the reader can read";
        return out;
    }
    if (ms == 0) {
        out.error = "no picture";
        return out;
    }
    const std::string named = move(begin + time_t((ms + 999) / 1000));
    if (named == path || named.empty())
        out.error = "it could not be moved";
    else
        out.to = named;
    return out;
}

}  // namespace base
