// The folders a program makes below a folder it is given (a storage folder the user chose) are
// outside input, as the files in them are (own_file.h): another process of the user, or another
// user where the given folder is shared, may have put there, under the name of a level the
// program makes, a link (the files would go where it points: outside the folder, or into
// another level's), a file, a FIFO (an open of it blocks for ever) or a folder of their own.
// Each level is made and opened from the descriptor of the level above it, without following a
// link and without blocking (O_NOFOLLOW | O_NONBLOCK | O_DIRECTORY, then fstat), and is taken
// only when it is a folder of this process's user; anything else there refuses the level, with
// what stands there in the reason. The given folder itself is the user's choice: it may be a
// link, or another user's folder shared with this one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace base {

// What is done at a level where nothing stands: a writer makes it; a reader (a listing, a
// delete) makes nothing, and finds nothing there: -1 with *why empty (nothing was refused).
enum class Missing { make, none };

// Opens the folder `name` in the folder `dir` (a descriptor), made with `mode` when nothing
// stands there, as a level of the program's own: the descriptor (read-only, close-on-exec), or
// -1 with *why ("<shown> is a link", "... a FIFO", "... another user's folder (uid N)", "...
// cannot be made: <reason>"). `shown` names the level in the reason.
int open_own_folder(int dir, const std::string& name, mode_t mode, const std::string& shown,
                    std::string* why, Missing missing = Missing::make);

// Opens `folder` (through links: the caller's choice) and below it each level of `levels`
// ("a/b/c": the names between the '/'s) in turn as open_own_folder does: the descriptor of the
// last one (of `folder` when there are none), or -1 with *why naming the level that refused.
int open_own_folders(const std::string& folder, std::string_view levels, mode_t mode,
                     std::string* why, Missing missing = Missing::make);

// Whether a file can be written in the folder `dir` now: a file without a name (O_TMPFILE) is
// made there and given a byte, and goes with its descriptor, so nothing is left under any name.
// "" when it could, else why not (the disk is read-only or full, the folder not the user's to
// write). A file system that makes no file without a name answers "": the writer tells then.
std::string file_refused(int dir);

}  // namespace base
