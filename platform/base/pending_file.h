// A file written under a temporary name and moved to its final name once whole: the one way
// the suite writes a file that a reader must never see half-written.
//
// The temporary is a hidden sibling of the final name, ".<stem>.<pid>-<n>.part<ext>" (the
// extension stays last, for writers that tell a kind of file by it), made with O_EXCL,
// close-on-exec and without following a link, so no two writers (threads or processes) ever
// share one, and nothing someone planted is written through. commit() flushes it to the disk
// (fsync), closes it and moves it to its final name in one of four ways:
//   replace  over whatever stands there (settings files: the newest is the one, and their
//            writer replaces its own file);
//   replace_prior  over the file that stood under the name when the temporary was made, and
//            only that one: a library that writes exactly the path its caller chose (the
//            record writer, the picture writer) may be handed a file the caller made for it
//            (a download's or a capture's own temporary), which it replaces; a file that came
//            there since is another writer's (of this process or another) and is never
//            replaced: the commit then fails as refuse does;
//   refuse   never over an existing file nor onto a name another process claims (name_claim.h):
//            the commit fails and the temporary goes;
//   number   never over an existing file nor onto a name another writer holds (name_claim.h):
//            the first free numbered form is taken (recordings that end, pictures and
//            downloads that reach their time-given names).
// Every way but replace moves by a rename that refuses an existing name (or a hard link), so
// a file of another process is never replaced whatever the claims say; a file that arrives
// under a kept claim frees the claim (name_claim.h).
// A write or move that fails, a commit never made, and the destructor remove the temporary:
// nothing half-written is left under any name but a temporary's, and a temporary only by a
// process killed while writing (temporary_writer() tells whose it is).
//
// A writer that cannot write through the descriptor (a library that opens the path itself)
// writes temporary() by its name and commits when it is done, or, once what it wrote so far is
// a valid file (a recording's header), commits early and goes on writing the moved file. A
// library handed the temporary as its path may put its own file there (through its own
// PendingFile, replacing): the commit flushes and moves whatever file stands under the
// temporary's name.
//
// Not thread-safe: one writer owns a PendingFile.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "name_claim.h"

namespace base {

enum class OnTaken { replace, replace_prior, refuse, number };

class PendingFile {
public:
    PendingFile() = default;
    // Makes the temporary beside `path`; `mode` as open() takes it (the umask applies; a mode
    // without group or other bits is set exactly). `ext` (".jpg"): the temporary's extension
    // when it is not the path's, for a writer that tells the kind of file it writes by it.
    // Check ok().
    explicit PendingFile(std::string path, mode_t mode = 0666, std::string_view ext = {});
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();  // a temporary not committed is removed

    // The temporary exists and no write failed.
    bool ok() const { return fd_ >= 0 && error_ == 0; }
    // errno of the first failure (0: none).
    int error() const { return error_; }
    // The final name; after a commit, the name the file took.
    const std::string& path() const { return path_; }
    // The temporary's path; "" before it was made and once committed or discarded.
    const std::string& temporary() const { return temporary_; }
    int fd() const { return fd_; }
    bool committed() const { return committed_; }

    // Writes all of the bytes (a write cut short by a signal goes on); false, and every later
    // write and the commit fail, when the file refused some of them.
    bool write(const void* data, size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

    // Flushes the file to the disk and moves it to its final name (see the top). False when
    // anything failed: the temporary is gone and nothing stands under the final name.
    bool commit(OnTaken taken, FreeNames names = {});
    // Removes the temporary now.
    void discard();

private:
    std::string path_;
    std::string temporary_;
    // The regular file under path_ when the temporary was made (replace_prior).
    bool prior_ = false;
    dev_t prior_dev_ = 0;
    ino_t prior_ino_ = 0;
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
};

// Writes `bytes` whole to `path` through a PendingFile committed as `taken`. False with
// *error set to a reason naming the file.
bool write_file(const std::string& path, std::string_view bytes, OnTaken taken, mode_t mode = 0666,
                std::string* error = nullptr);

// Moves the whole file `from` to `to` as a commit would (replace, refuse or number;
// replace_prior, which knows no earlier file here, as refuse); the name the file now has, ""
// when it stayed where it was (errno tells why).
std::string move_file(const std::string& from, const std::string& to, OnTaken taken,
                      FreeNames names = {});

// The process that made `entry` (a file name in the folder of `final_name`) as a temporary of
// `final_name`; 0 when `entry` is no such temporary.
pid_t temporary_writer(std::string_view entry, std::string_view final_name);
// The process that made `entry` as a temporary of any final name (a sweep of a whole folder);
// 0 when `entry` is no temporary.
pid_t temporary_writer(std::string_view entry);
// The final name `entry` is a temporary of, as its name tells (its stem and extension: "x.mp4"
// of ".x.<pid>-<n>.part.mp4"); "" when `entry` is no temporary.
std::string temporary_final_name(std::string_view entry);
// Whether the temporaries of `writer` are left behind: its process is gone (a number that is
// now a thread of another process is no writer of its own), or it is this process's number (a
// process before it; asked before this process writes there). A running process's temporary
// may be a write in progress.
bool temporary_left(pid_t writer);
// Removes the temporaries of `final_path` that a process killed while writing left behind
// (temporary_left); call it before this process writes the file. Only own files go (below).
void remove_stale_temporaries(const std::string& final_path);
// Removes `name` in the open folder `dir` when it is a regular file of one link of this user
// (base::own_file); false otherwise. The one way a sweep removes a file it found.
bool remove_own_file(int dir, const std::string& name);

}  // namespace base
