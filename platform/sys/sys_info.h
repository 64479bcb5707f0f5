// What the operator program asks of the machine: the processor's busy and
// total time (for the load shown by the clock) and the file systems that may
// take local recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sys {

// Sums of the first "cpu" line of /proc/stat, in clock ticks.
struct CpuTimes {
    uint64_t idle = 0;   // idle + iowait
    uint64_t total = 0;  // all fields
};

bool read_cpu_times(CpuTimes* out, const std::string& stat_path = "/proc/stat");

struct RecordDisk {
    std::string mount_point;  // no trailing slash, "/" for the root
    std::string device;
    std::string fs_type;
};

// The mounted, writable, local file systems (block devices with a disk file
// system), each device once, in the order of the mount table.
std::vector<RecordDisk> record_disks(const std::string& mounts_path = "/proc/self/mounts");

// Free and total bytes of the file system holding path; false when unknown.
bool disk_space(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes);

}  // namespace sys
