// The names of files a writer chose and has not written yet: one set for the whole process,
// each name also claimed where every process sees it.
//
// A writer that names a file by the time (a recording, a picture, a download) takes its name
// when it chooses it. claim_name gives the first of a path and its numbered forms that no file
// has and no other writer holds, and holds it from that moment: two writers in the same
// second each get a name of their own, however late their files are made (a recording's file
// appears once its first key frame is written, a download's once it is complete), in one
// process or in two (two browser-control hosts over one storage folder). A name stays held
// while its claim lives; a claim kept (keep()) holds it until a file stands under it, for a
// writer that passes the name on as text to code that writes the file later.
//
// Across processes a claim is its marker: a hidden empty file ".<file name>.claim" beside the
// name, locked (flock) by the claiming process for as long as the claim lives. The kernel
// drops the lock with the process, so a killed writer's claim ends with it (its marker is
// taken over or removed by the next that looks); the marker goes when the claim ends or the
// file arrives under the name. A name whose marker another process has locked is taken, as a
// file there would be; so is one where anything but a regular file of one link of this user
// stands at the marker's name (a link, a hard link to a file elsewhere, a FIFO, a folder,
// another user's file: base::own_file): it is opened without following a link or blocking and
// never written, and the claim goes on to the next numbered name. Only a marker the claim made
// itself (O_EXCL) is written. A kept name's marker descriptor is closed once its file came (at
// once when the file moved there through this copy of the set, else when the set is next used). The
// set of the process keeps its own writers apart without the file system's round trip and holds the
// descriptors. The folder must exist when a name is claimed (it holds the marker); on a file system
// without locks the claim is the process's alone, and the moves below still never replace a file.
//
// Numbered forms: "<stem>_<n><ext>" with n from FreeNames::first up, <ext> the file name's last
// '.' and what follows (none when the file name has no '.' after its first character).
//
// move_to_free_name moves a finished file to a name of that kind, never over another file nor
// onto a name another writer holds: the end of a recording takes its begin~end name so.
// move_to_name moves onto exactly one name so.
//
// Thread-safe: one lock guards the set; it is held only around file system calls that do not
// wait (lstat, fstat, open without blocking, flock without waiting, renameat2, link, unlink),
// never around a caller's code.
#pragma once

#include <string>

namespace base {

struct FreeNames {
    int first = 2;  // the number of the first numbered form
};

// The n-th numbered form of `path`.
std::string numbered_name(const std::string& path, int n);

class NameClaim {
public:
    NameClaim() = default;
    NameClaim(NameClaim&& other) noexcept;
    NameClaim& operator=(NameClaim&& other) noexcept;
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;
    ~NameClaim();  // gives the name back

    const std::string& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

    // Hands the hold to the process's set until a file stands under the name (or another
    // claim of it gives it back); the name. The claim is empty afterwards.
    std::string keep();
    // Gives the name back now.
    void release();

private:
    friend NameClaim claim_name(const std::string& path, FreeNames names);
    friend NameClaim hold_name(const std::string& path);
    explicit NameClaim(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// `path`, or its first numbered form, that no file has (a link, a folder, anything) and no
// writer holds (of this process, or of another by its marker), held by the claim returned; an
// empty claim when none is free within 10,000 numbers (errno EEXIST) or the folder does not
// exist (ENOENT). A folder that refuses the marker (read-only, full, not the user's to write:
// EROFS, ENOSPC, EACCES, ...) refuses every process's file too: the claim is then this
// process's alone, and the writer that tries the file tells why it cannot be written.
NameClaim claim_name(const std::string& path, FreeNames names = {});
// Holds exactly `path` once more, free or not (a name chosen before: a queued download's
// target); several holds of one name count. A name no writer held before is claimed for the
// other processes too where its marker can be had.
NameClaim hold_name(const std::string& path);
// Whether a writer of the process holds `path` (a kept hold whose file exists no longer
// counts). Another process's claim is not looked at.
bool name_claimed(const std::string& path);

// Moves the file `from` to `to` when no file stands there and no other process claims it,
// else to the first numbered form of `to` that no file has and no writer holds; never over an
// existing file. `to` itself may be held by this process (by the caller, who chose it). Each
// name is claimed for the other processes while the file moves onto it. A kept name `from` is
// free again once its file moved on (or when there is no file to move: it never came), a kept
// `to` once the file stands there. The name the file now has; "" when it stayed where it was
// (errno tells why: ENOENT, EXDEV, ...).
std::string move_to_free_name(const std::string& from, const std::string& to, FreeNames names = {});
// The marker that claims `path` for every process: ".<file name>.claim" beside it (a file name
// too long for that keeps its beginning and a hash of the whole).
std::string claim_marker(const std::string& path);
// A kept name whose file will not come (its writer failed before making it): free again, for
// this process and the others (its marker goes). A name whose file stands there, or that a
// claim still holds, is left as it is.
void give_back(const std::string& path);
// Whether `file_name` (no folder) has the form of a claim's marker.
bool is_claim_marker(const std::string& file_name);
// The file name a marker claims (".x.jpg.claim": "x.jpg"); "" for no marker. A marker of a long
// name gives its beginning and hash, no name a writer gives.
std::string marked_name(const std::string& marker);
// Removes the marker at `marker` when no process holds its claim (a killed writer's: the kernel
// dropped its lock); false when one does, or it is no marker file. For a sweep of a folder.
bool remove_left_marker(const std::string& marker);
// The same for the marker `name` in the open folder `dir` (a sweep that walks by descriptors):
// only an own regular file of one link (base::own_file), opened without following a link or
// blocking.
bool remove_left_marker_at(int dir, const std::string& name);
// Moves `from` to exactly `to` as move_to_free_name would (never over a file, never onto a
// name another process claims; `to` may be held by this process, for the caller); false
// otherwise (errno EEXIST when taken).
bool move_to_name(const std::string& from, const std::string& to);
// Tells the set that the file under `from` moved to `to` (a move of another kind, a
// replacing rename): a kept name `from` is free again, and so is a kept `to`, which the file
// now holds.
void moved_away(const std::string& from, const std::string& to = {});
// Moves `from` to exactly `to` when no file stands there (renameat2 with RENAME_NOREPLACE, a
// hard link and unlink on file systems without it); false otherwise (errno EEXIST when taken).
// Knows nothing of claims: for files no writer claims by name (a log moved aside).
bool move_no_replace(const std::string& from, const std::string& to);

}  // namespace base
