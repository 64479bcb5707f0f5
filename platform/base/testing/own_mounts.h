// Steps a test runs where it may mount file systems of its own (a tmpfs as a disk of its own, a
// FUSE share): a child process with a mount namespace of its own, and a user namespace too where
// the test is not root (as `unshare -rm`), whose mounts nobody else sees and which go with it.
// The child is forked from the test's process (single-threaded then, as a user namespace needs)
// and gets SIGKILL when the test's thread ends; what its steps return comes back as text.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "base/testing/peer_process.h"

namespace base::testing {

// What the steps return: their text, or why they could not run (`why` not empty).
struct Mounted {
    std::string text;
    std::string why;
};

namespace mounts_detail {

inline bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// This process in a mount namespace of its own where mounts stay its own; "" or why not.
inline std::string own_mount_namespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("a user and mount namespace: ") + std::strerror(errno);
        if (!write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "the user namespace's maps";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("a mount namespace: ") + std::strerror(errno);
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    return {};
}

}  // namespace mounts_detail

// Runs `steps` in such a child; their text. "" with *why set when the namespace could not be
// made or the steps said why they could not run (a mount refused): the caller skips, saying so.
inline std::string in_own_mounts(const std::function<Mounted()>& steps, std::string* why) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return {};
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        die_with_parent(parent);
        ::close(out[0]);
        std::string ns = mounts_detail::own_mount_namespace();
        const Mounted m = ns.empty() ? steps() : Mounted{{}, std::move(ns)};
        const std::string told = (m.why.empty() ? "y" : "n") + (m.why.empty() ? m.text : m.why);
        [[maybe_unused]] const ssize_t n = ::write(out[1], told.data(), told.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string told;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        told.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (told.empty()) {
        *why = "the child ended without a word (status " + std::to_string(status) + ")";
        return {};
    }
    if (told[0] != 'y') {
        *why = told.substr(1);
        return {};
    }
    why->clear();
    return told.substr(1);
}

}  // namespace base::testing
