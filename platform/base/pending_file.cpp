#include "pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "own_file.h"
#include "text_cut.h"

namespace base {

namespace {

constexpr size_t kNameMax = 255;  // bytes of one file name (NAME_MAX)
constexpr std::string_view kPart = ".part";

std::atomic<unsigned> g_sequence{0};

struct NameParts {
    std::string_view folder;  // with its '/', or empty
    std::string_view stem;
    std::string_view ext;  // from the last '.', or empty
};

NameParts split(std::string_view path) {
    NameParts p;
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    p.folder = path.substr(0, start);
    const std::string_view name = path.substr(start);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        p.stem = name;
    } else {
        p.stem = name.substr(0, dot);
        p.ext = name.substr(dot);
    }
    return p;
}

// ".<stem>.<pid>-<n>.part<ext>", the stem cut (at a character) so the name fits NAME_MAX;
// `ext` the path's own unless given.
std::string temporary_name(std::string_view path, std::string_view own_ext, unsigned n) {
    const NameParts p = split(path);
    const std::string mark = "." + std::to_string(getpid()) + "-" + std::to_string(n);
    std::string_view ext = own_ext.empty() ? p.ext : own_ext;
    if (1 + mark.size() + kPart.size() + ext.size() > kNameMax) ext = {};
    const size_t room = kNameMax - 1 - mark.size() - kPart.size() - ext.size();
    const size_t stem = utf8_cut(p.stem.data(), p.stem.size(), room);
    std::string out(p.folder);
    out += '.';
    out.append(p.stem.substr(0, stem));
    out += mark;
    out.append(kPart);
    out.append(ext);
    return out;
}

// Flushes to the disk the file that stands under the temporary's name: the one written through
// `fd`, or the one another writer put there in its place (a library handed the temporary as
// its path, which moved its own temporary onto it).
bool sync_moved(int fd, const std::string& temporary) {
    struct stat own {};
    struct stat named {};
    if (::fstat(fd, &own) != 0 || ::lstat(temporary.c_str(), &named) != 0) return false;
    if (own.st_dev == named.st_dev && own.st_ino == named.st_ino) return ::fsync(fd) == 0;
    if (!S_ISREG(named.st_mode)) {
        errno = EINVAL;
        return false;
    }
    const int other = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (other < 0) return false;
    struct stat opened {};
    if (::fstat(other, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(other);
        errno = EINVAL;
        return false;
    }
    const bool synced = ::fsync(other) == 0;
    const int error = errno;
    ::close(other);
    errno = error;
    return synced;
}

bool all_digits(std::string_view s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

PendingFile::PendingFile(std::string path, mode_t mode, std::string_view ext)
    : path_(std::move(path)) {
    if (path_.empty() || path_.back() == '/' ||
        (!ext.empty() && (ext[0] != '.' || ext.find_first_of("/.", 1) != std::string_view::npos))) {
        error_ = EINVAL;
        return;
    }
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        prior_ = true;
        prior_dev_ = st.st_dev;
        prior_ino_ = st.st_ino;
    }
    for (int tries = 0; tries < 100; ++tries) {
        std::string temporary = temporary_name(path_, ext, ++g_sequence);
        fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ >= 0) {
            temporary_ = std::move(temporary);
            break;
        }
        // Taken: a temporary another process of the same number left behind.
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) {
        error_ = errno ? errno : EEXIST;
        return;
    }
    if ((mode & 077) == 0 && ::fchmod(fd_, mode) != 0) error_ = errno;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      prior_(other.prior_),
      prior_dev_(other.prior_dev_),
      prior_ino_(other.prior_ino_),
      fd_(other.fd_),
      error_(other.error_),
      committed_(other.committed_) {
    other.temporary_.clear();
    other.fd_ = -1;
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        temporary_ = std::move(other.temporary_);
        prior_ = other.prior_;
        prior_dev_ = other.prior_dev_;
        prior_ino_ = other.prior_ino_;
        fd_ = other.fd_;
        error_ = other.error_;
        committed_ = other.committed_;
        other.temporary_.clear();
        other.fd_ = -1;
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::write(const void* data, size_t size) {
    if (!ok()) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool PendingFile::commit(OnTaken taken, FreeNames names) {
    if (committed_) return true;
    if (fd_ >= 0) {
        if (error_ == 0 && !sync_moved(fd_, temporary_)) error_ = errno;
        if (::close(fd_) != 0 && error_ == 0) error_ = errno;
        fd_ = -1;
    } else if (error_ == 0) {
        error_ = EBADF;
    }
    if (taken == OnTaken::replace_prior) {
        // The earlier file, if it still stands there (the caller's own), is replaced; any
        // other is refused.
        struct stat st {};
        const bool same = prior_ && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == prior_dev_ &&
                          st.st_ino == prior_ino_;
        taken = same ? OnTaken::replace : OnTaken::refuse;
    }
    if (error_ == 0) {
        std::string moved = move_file(temporary_, path_, taken, names);
        if (!moved.empty()) {
            path_ = std::move(moved);
            temporary_.clear();
            committed_ = true;
            return true;
        }
        error_ = errno ? errno : EIO;
    }
    discard();
    return false;
}

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool write_file(const std::string& path, std::string_view bytes, OnTaken taken, mode_t mode,
                std::string* error) {
    PendingFile f(path, mode);
    const bool made = f.ok();
    if (f.write(bytes) && f.commit(taken)) return true;
    if (error)
        *error = std::string(made ? "cannot write " : "cannot make a temporary file for ") + path +
                 ": " + std::strerror(f.error());
    return false;
}

std::string move_file(const std::string& from, const std::string& to, OnTaken taken,
                      FreeNames names) {
    if (taken == OnTaken::number) return move_to_free_name(from, to, names);
    if (taken != OnTaken::replace) return move_to_name(from, to) ? to : std::string();
    if (::rename(from.c_str(), to.c_str()) != 0) return {};
    moved_away(from, to);
    return to;
}

pid_t temporary_writer(std::string_view entry, std::string_view final_name) {
    const NameParts want = split(final_name);
    if (entry.size() < 2 || entry[0] != '.') return 0;
    std::string_view rest = entry.substr(1);
    // ".part", then the extension (the final name's, one of the writer's own, or none when a
    // long name left no room for it).
    const size_t part = rest.rfind(kPart);
    if (part == std::string_view::npos) return 0;
    const std::string_view tail = rest.substr(part + kPart.size());
    if (!tail.empty() && (tail[0] != '.' || tail.find('.', 1) != std::string_view::npos)) return 0;
    rest = rest.substr(0, part);
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return 0;
    const std::string_view mark = rest.substr(dot + 1), stem = rest.substr(0, dot);
    const size_t dash = mark.find('-');
    if (dash == std::string_view::npos || !all_digits(mark.substr(0, dash)) ||
        !all_digits(mark.substr(dash + 1)))
        return 0;
    // The stem, or the part of it that a name cut at NAME_MAX kept.
    const bool cut = entry.size() + 4 > kNameMax && !stem.empty();
    if (stem != want.stem && !(cut && want.stem.starts_with(stem))) return 0;
    const long pid = std::stol(std::string(mark.substr(0, dash)));
    return pid > 0 && pid <= 0x7fffffff ? pid_t(pid) : 0;
}

pid_t temporary_writer(std::string_view entry) {
    // The stem is what stands between the leading dot and the writer's mark; the name it was
    // cut from (a long one) is the stem itself.
    const size_t part = entry.rfind(kPart);
    if (entry.size() < 2 || entry[0] != '.' || part == std::string_view::npos || part < 2) return 0;
    const size_t mark = entry.rfind('.', part - 1);
    if (mark == std::string_view::npos || mark < 1) return 0;
    return temporary_writer(entry, std::string(entry.substr(1, mark - 1)) + ".");
}

std::string temporary_final_name(std::string_view entry) {
    if (temporary_writer(entry) == 0) return {};
    const size_t part = entry.rfind(kPart);
    const size_t mark = entry.rfind('.', part - 1);
    return std::string(entry.substr(1, mark - 1)) + std::string(entry.substr(part + kPart.size()));
}

namespace {

// Whether `pid` is a process that runs (a thread's id is not one: kill() takes it too). A
// process the system does not show (/proc hidden from this user) counts as running.
bool process_runs(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f) return errno != ENOENT;
    char line[128];
    long tgid = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "Tgid: %ld", &tgid) == 1) break;
    std::fclose(f);
    return tgid < 0 || tgid == long(pid);
}

}  // namespace

bool temporary_left(pid_t writer) {
    return writer > 0 && (writer == getpid() || !process_runs(writer));
}

void remove_stale_temporaries(const std::string& final_path) {
    const NameParts p = split(final_path);
    const std::string folder = p.folder.empty() ? "." : std::string(p.folder);
    const std::string name = final_path.substr(p.folder.size());
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (const dirent* e = readdir(dir)) {
        if (temporary_left(temporary_writer(e->d_name, name))) stale.emplace_back(e->d_name);
    }
    // Only a temporary of this user's that is one regular file of one link: a link, a hard link
    // to a file elsewhere, a FIFO or another user's file under such a name is not ours.
    for (const std::string& s : stale) remove_own_file(dirfd(dir), s);
    closedir(dir);
}

bool remove_own_file(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && own_file(st) &&
           ::unlinkat(dir, name.c_str(), 0) == 0;
}

}  // namespace base
