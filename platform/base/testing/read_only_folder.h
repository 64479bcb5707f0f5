// A folder that a test's own steps see read-only, as a folder on a read-only disk (EROFS,
// which no mode bits give root): the steps run on a thread of their own, in a mount namespace
// of that thread's own where the folder is bound onto itself read-only. The rest of the
// process, and every other process, sees the folder as it was. Needs root (CAP_SYS_ADMIN): a
// test asks and skips, saying why, where it cannot be made.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace base::testing {

// Runs `steps` with `folder` read-only; "" when they ran, else why they could not.
inline std::string with_read_only_folder(const std::string& folder,
                                         const std::function<void()>& steps) {
    std::string why;
    std::thread worker([&] {
        auto failed = [&](const char* what) { why = std::string(what) + ": " + strerror(errno); };
        if (unshare(CLONE_NEWNS) != 0) return failed("a mount namespace");
        // Nothing of this thread's mounts reaches the others' namespace.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return failed("private mounts");
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return failed("the folder's bind mount");
        if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return failed("the folder read-only");
        steps();
    });
    worker.join();
    return why;
}

}  // namespace base::testing
