// Whether some process holds a file open for writing, asked of the kernel: a read lease
// (fcntl F_SETLEASE) is granted only while no process has the file open for writing, and is
// given back at once. It sees every process of the machine, whatever their environment or
// session, so a sweep of left files (a killed writer's temporary, a recording a killed copy
// never named) leaves alone the file a running writer still writes.
//
// Where a lease cannot be asked (a file system without leases) the kernel cannot tell; on a
// file system of a kind that may serve other machines' files (a network file system: NFS, SMB,
// Ceph, 9P, AFS ...; any FUSE file system; a cluster's: GFS2, OCFS2, Lustre), a lease that is
// granted sees only this machine's writers, and a writer on another machine is not seen at
// all. Both are "unknown", "may be written" (a local writer that the lease sees is still
// told). A sweep takes such a file's writer as gone only once the file has not changed for
// kQuietSeconds (writers_gone): every writer of the suite writes at least every few seconds
// while it runs (a recording's fragments, a download's data, which stops after 30 s without).
// On a local disk a granted lease is enough: a start after a crash finishes its own files at
// once.
#pragma once

#include <string>

namespace base {

enum class FileWriters {
    none,      // nobody writes it
    some,      // a process has it open for writing
    not_ours,  // a file of another user (no lease on it): not this program's to touch
    unknown,   // a file system without leases or whose leases see this machine only (above),
               // or no regular file
};

FileWriters file_writers(const std::string& path);
// The same for `name` in the open folder `dir` (never through a link).
FileWriters file_writers_at(int dir, const std::string& name);

// How long a file whose writers the kernel cannot tell must not have grown (its modification
// time) before a sweep takes its writer as gone.
inline constexpr int kQuietSeconds = 120;

// Whether the writer of a left file (by its name: a killed writer's) is known to be gone:
// nobody holds it open for writing, or the kernel cannot tell and it has not changed for
// kQuietSeconds. Another user's file, and one some process writes, are not.
bool writers_gone(int dir, const std::string& name);

// Tests: the lease call, as a share that grants none answers (fcntl's F_SETLEASE: 0, or -1
// with errno); null gives the kernel's back. Set while no sweep runs.
using LeaseCall = int (*)(int fd, int lease);
void set_lease_call(LeaseCall call);

}  // namespace base
