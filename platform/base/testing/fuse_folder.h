// A folder that is a FUSE file system of a test's own, as a share served by a FUSE program
// (sshfs, a cloud drive) is: the test's steps run in a child process with mounts of its own
// (base::testing::in_own_mounts), where the child serves the folder through /dev/fuse itself.
// The folder holds regular files of the names given, empty, of the test's user, each last
// changed the given seconds ago; they open for reading and writing, and nothing else is served.
// The rest of the system sees the folder as it was.
#pragma once

#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/testing/own_mounts.h"

namespace base::testing {

struct FuseFile {
    std::string name;
    int age_seconds = 0;  // since its last change
};

namespace fuse_detail {

inline void reply(int fd, uint64_t unique, int error, const void* body = nullptr, size_t n = 0) {
    fuse_out_header h{};
    h.len = uint32_t(sizeof h + (error ? 0 : n));
    h.error = error;
    h.unique = unique;
    std::vector<char> out(h.len);
    std::memcpy(out.data(), &h, sizeof h);
    if (!error && n) std::memcpy(out.data() + sizeof h, body, n);
    [[maybe_unused]] const ssize_t w = ::write(fd, out.data(), out.size());
}

// The files' attributes: node 1 the folder, node 2 + i the i-th file.
inline void attributes(fuse_attr* a, uint64_t node, const std::vector<FuseFile>& files,
                       time_t now) {
    std::memset(a, 0, sizeof *a);
    a->ino = node;
    a->nlink = 1;
    a->uid = ::geteuid();
    a->gid = ::getegid();
    a->blksize = 4096;
    a->mode = node == 1 ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    const time_t changed = node == 1 ? now : now - files[node - 2].age_seconds;
    a->mtime = a->ctime = a->atime = uint64_t(changed);
}

// Answers the kernel's requests until the device closes (the child's end).
inline void serve(int fd, std::vector<FuseFile> files, time_t now) {
    std::vector<char> buf(FUSE_MIN_READ_BUFFER + (1 << 20));
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < ssize_t(sizeof(fuse_in_header))) return;
        fuse_in_header in{};
        std::memcpy(&in, buf.data(), sizeof in);
        const char* body = buf.data() + sizeof in;
        const size_t body_size = size_t(n) - sizeof in;
        const bool known = in.nodeid == 1 || (in.nodeid >= 2 && in.nodeid < 2 + files.size());
        switch (in.opcode) {
            case FUSE_INIT: {
                fuse_init_out o{};
                o.major = FUSE_KERNEL_VERSION;
                o.minor = 31;
                o.max_write = 65536;
                o.max_readahead = 65536;
                o.max_background = 16;
                o.congestion_threshold = 12;
                o.time_gran = 1;
                reply(fd, in.unique, 0, &o, sizeof o);
                break;
            }
            case FUSE_LOOKUP: {
                const std::string name(body, strnlen(body, body_size));
                size_t i = 0;
                while (in.nodeid == 1 && i < files.size() && files[i].name != name) ++i;
                if (in.nodeid != 1 || i == files.size()) {
                    reply(fd, in.unique, -ENOENT);
                    break;
                }
                fuse_entry_out o{};
                o.nodeid = 2 + i;
                attributes(&o.attr, o.nodeid, files, now);
                reply(fd, in.unique, 0, &o, sizeof o);
                break;
            }
            case FUSE_GETATTR: {
                if (!known) {
                    reply(fd, in.unique, -ENOENT);
                    break;
                }
                fuse_attr_out o{};
                attributes(&o.attr, in.nodeid, files, now);
                reply(fd, in.unique, 0, &o, sizeof o);
                break;
            }
            case FUSE_OPEN:
            case FUSE_OPENDIR: {
                fuse_open_out o{};
                reply(fd, in.unique, known ? 0 : -ENOENT, &o, sizeof o);
                break;
            }
            case FUSE_STATFS: {
                fuse_statfs_out o{};
                o.st.bsize = 4096;
                o.st.frsize = 4096;
                o.st.namelen = 255;
                reply(fd, in.unique, 0, &o, sizeof o);
                break;
            }
            case FUSE_RELEASE:
            case FUSE_RELEASEDIR:
            case FUSE_FLUSH:
                reply(fd, in.unique, 0);
                break;
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
                break;
            case FUSE_DESTROY:
                return;
            default:
                reply(fd, in.unique, -ENOSYS);
        }
    }
}

}  // namespace fuse_detail

// Runs `steps` where `folder` (an existing empty folder) is such a file system; what they
// return. "" with *why set when it could not be made here (no /dev/fuse, no namespace).
inline std::string with_fuse_folder(const std::string& folder, const std::vector<FuseFile>& files,
                                    const std::function<std::string()>& steps, std::string* why) {
    return in_own_mounts(
        [&]() -> Mounted {
            const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
            if (fuse < 0) return {{}, std::string("/dev/fuse: ") + std::strerror(errno)};
            const std::string options = "fd=" + std::to_string(fuse) +
                                        ",rootmode=40000,user_id=" + std::to_string(::geteuid()) +
                                        ",group_id=" + std::to_string(::getegid());
            if (::mount("test", folder.c_str(), "fuse.test", MS_NOSUID | MS_NODEV,
                        options.c_str()) != 0)
                return {{}, std::string("the FUSE mount: ") + std::strerror(errno)};
            // The server is a process of its own (a thread started in a forked child is not
            // what every runtime takes), ended with the child.
            const pid_t child = ::getpid();
            const time_t now = std::time(nullptr);
            const pid_t server = ::fork();
            if (server < 0) return {{}, std::string("the server: ") + std::strerror(errno)};
            if (server == 0) {
                die_with_parent(child);
                fuse_detail::serve(fuse, files, now);
                ::_exit(0);
            }
            ::close(fuse);
            return {steps(), {}};
        },
        why);
}

}  // namespace base::testing
