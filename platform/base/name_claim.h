// The names of files a writer of this process chose and has not written yet: one set for the
// whole process.
//
// A writer that names a file by the time (a recording, a picture, a download) takes its name
// when it chooses it. claim_name gives the first of a path and its numbered forms that no file
// has and no other writer of the process holds, and holds it from that moment: two writers in
// the same second each get a name of their own, however late their files are made (a
// recording's file appears once its first key frame is written, a download's once it is
// complete). A name stays held while its claim lives; a claim kept (keep()) holds it until a
// file stands under it, for a writer that passes the name on as text to code that writes the
// file later.
//
// Numbered forms: "<stem>_<n><ext>" with n from FreeNames::first up, <ext> the file name's last
// '.' and what follows (none when the file name has no '.' after its first character).
//
// move_to_free_name moves a finished file to a name of that kind, never over another file nor
// onto a name another writer holds: the end of a recording takes its begin~end name so.
//
// Thread-safe: one lock guards the set; it is held only around file system calls that do not
// wait (lstat, renameat2, link, unlink), never around a caller's code.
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
// writer of the process holds, held by the claim returned; an empty claim when none is free
// within 10,000 numbers.
NameClaim claim_name(const std::string& path, FreeNames names = {});
// Holds exactly `path` once more, free or not (a name chosen before: a queued download's
// target); several holds of one name count.
NameClaim hold_name(const std::string& path);
// Whether a writer of the process holds `path` (a kept hold whose file exists no longer
// counts).
bool name_claimed(const std::string& path);

// Moves the file `from` to `to` when no file stands there, else to the first numbered form
// of `to` that no file has and no writer of the process holds; never over an existing file.
// `to` itself may be held (by the caller, who chose it). A kept name `from` is free again once
// its file moved on. The name the file now has; "" when it stayed where it was (errno tells
// why: ENOENT, EXDEV, ...).
std::string move_to_free_name(const std::string& from, const std::string& to, FreeNames names = {});
// Tells the set that the file under `from` moved on (a move of another kind): a kept name
// `from` is free again.
void moved_away(const std::string& from);
// Moves `from` to exactly `to` when no file stands there (renameat2 with RENAME_NOREPLACE, a
// hard link and unlink on file systems without it); false otherwise (errno EEXIST when taken).
bool move_no_replace(const std::string& from, const std::string& to);

}  // namespace base
