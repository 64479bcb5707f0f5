// Whether some process holds a file open for writing, asked of the kernel: a read lease
// (fcntl F_SETLEASE) is granted only while no process has the file open for writing, and is
// given back at once. It sees every process of the machine, whatever their environment or
// session, so a sweep of left files (a killed writer's temporary, a recording a killed copy
// never named) leaves alone the file a running writer still writes.
#pragma once

#include <string>

namespace base {

enum class FileWriters {
    none,      // nobody writes it
    some,      // a process has it open for writing
    not_ours,  // a file of another user (no lease on it): not this program's to touch
    unknown,   // a file system without leases, or no regular file
};

FileWriters file_writers(const std::string& path);

}  // namespace base
