// What the suite finds under a name in a folder it writes is outside input: a link to a file
// elsewhere, a hard link to one, a FIFO that blocks an open for ever, a folder, another user's
// file. A marker, a lock or a temporary is taken for the suite's own only when it is a regular
// file of one link that this user owns, opened without following a link and without blocking
// (O_NOFOLLOW | O_NONBLOCK, then fstat): anything else there is a name someone else holds. A
// file is written or truncated only when the suite made it itself (O_CREAT | O_EXCL).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace base {

// A regular file of one link that this process's user owns.
bool own_file(const struct stat& st);

// What stands under a name.
struct OwnFile {
    int fd = -1;          // the file opened read-only (close-on-exec) when it is own_file
    bool stands = false;  // something stands under the name (own or not)
    int error = 0;        // errno of a failure other than "nothing there"
};

// Opens `name` (relative to the folder `dir`, or AT_FDCWD for a path) read-only without
// following a link or blocking, and keeps the descriptor only for an own_file.
OwnFile open_own_file(int dir, const std::string& name);

// Makes `name` (relative to `dir`) afresh, O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, read and
// write: the descriptor, or -1 with errno (EEXIST when anything stands there).
int make_own_file(int dir, const std::string& name, mode_t mode);

// Opens `name` (relative to `dir`) to append to it, made afresh with `mode` when nothing stands
// there (O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, close-on-exec; `access` O_WRONLY or
// O_RDWR): the descriptor only when it is an own_file, else -1 with errno (the open's: ELOOP for
// a link, EISDIR, ENXIO for a FIFO nobody reads; EEXIST for what opened and is no own_file). A
// log written by name is appended so.
int append_own_file(int dir, const std::string& name, mode_t mode, int access = O_WRONLY);

// Whether the descriptor's file is still the one under `name` in `dir` (same device and inode):
// a file removed or replaced meanwhile is not.
bool still_named(int fd, int dir, const std::string& name);

// What stands there when `st` (of a name, not followed) is no own_file, for a message: "a
// symbolic link", "a FIFO", "a folder", "a file of N names (a hard link)", "another user's
// file", "a special file".
std::string not_own_kind(const struct stat& st);

// open(2) of `name` (relative to `dir`, or AT_FDCWD for a path) with `flags` and `mode`, made
// without following a link or blocking (O_NOFOLLOW | O_NONBLOCK; O_NONBLOCK is taken off the
// descriptor again), kept only when it is an own_file (O_CREAT may make it). Otherwise -1 with
// errno (EPERM for a file that opened but is not ours) and, when something else stands there,
// its not_own_kind in *kind. O_TRUNC is refused (EINVAL): the file is judged only once open.
int open_own_path(int dir, const char* name, int flags, mode_t mode, std::string* kind = nullptr);

}  // namespace base
