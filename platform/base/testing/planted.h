// Things a test puts under a name where a program makes a folder or a file of its own: what
// another process, or another user where the folder is shared, may have left there.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/other_user.h"

namespace base::testing {

enum class Planted { nothing, own_folder, link, file, fifo, other_users_folder };

// Puts `what` at `at` (a link points to `elsewhere`); false when it could not be made (another
// user's folder needs root: other_user_or_skip first).
inline bool plant(Planted what, const std::filesystem::path& at,
                  const std::filesystem::path& elsewhere) {
    std::error_code ec;
    switch (what) {
        case Planted::nothing:
            return true;
        case Planted::own_folder:
            return std::filesystem::create_directory(at, ec);
        case Planted::link:
            std::filesystem::create_directory_symlink(elsewhere, at, ec);
            return !ec;
        case Planted::file:
            return bool(std::ofstream(at) << "x");
        case Planted::fifo:
            return mkfifo(at.c_str(), 0600) == 0;
        case Planted::other_users_folder:
            return std::filesystem::create_directory(at, ec) &&
                   chown(at.c_str(), kOtherUser, kOtherUser) == 0;
    }
    return false;
}

}  // namespace base::testing
