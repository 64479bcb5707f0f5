// The process's descriptors, read from /proc/self/fd.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace base::testing {

// What a descriptor refers to ("socket:[123]", a path); empty when it is not open.
inline std::string open_file_of(int fd) {
    char target[512];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// How many of the process's descriptors refer to what `fd` refers to (duplicates count;
// 1 for a descriptor held once, 0 when it is not open).
inline int descriptors_sharing(int fd) {
    const std::string file = open_file_of(fd);
    if (file.empty()) return 0;
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const int other = atoi(e->d_name);
        if (other != dirfd(d) && open_file_of(other) == file) ++count;
    }
    closedir(d);
    return count;
}

}  // namespace base::testing
