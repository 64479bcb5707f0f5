/*
 * Reads processor times, mounted disks and disk space from the system's text tables and statvfs.
 * Nothing is kept between calls, so a load has to be worked out by the caller from two readings.
 * The disk list unescapes each mount line, filters it by options, type and place, and keeps one
 * entry per device.
 */
#include "sys/sys_info.h"

#include <sys/statvfs.h>

#include <fstream>
#include <set>
#include <sstream>

namespace sys {
namespace {

// Mount table fields escape blanks and backslashes as octal.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            // \040 gives 0*64 + 4*8 + 0 = 32, a blank.
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool disk_fs(const std::string& type) {
    static const std::set<std::string> kTypes = {"ext2", "ext3",  "ext4",     "xfs",   "btrfs",
                                                 "vfat", "exfat", "ntfs",     "ntfs3", "fuseblk",
                                                 "f2fs", "jfs",   "reiserfs", "zfs",   "nilfs2"};
    return kTypes.count(type) > 0;
}

bool system_area(const std::string& mp) {
    for (const char* p : {"/boot", "/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"}) {
        std::string prefix = p;
        // The added slash keeps /bootdisk from matching /boot.
        if (mp == prefix || mp.rfind(prefix + "/", 0) == 0) return true;
    }
    return false;
}

}  // namespace

bool read_cpu_times(CpuTimes* out, const std::string& stat_path) {
    std::ifstream f(stat_path);
    std::string line;
    // The blank after "cpu" tells the summed line from those of single processors, such as cpu0.
    if (!std::getline(f, line) || line.rfind("cpu ", 0) != 0) return false;
    std::istringstream in(line.substr(4));
    uint64_t v[10] = {};
    int n = 0;
    while (n < 10 && in >> v[n]) ++n;
    if (n < 4) return false;
    CpuTimes t;
    // Waiting for I/O counts as idle: 10 0 10 70 10 gives idle 80 of total 100.
    t.idle = v[3] + (n > 4 ? v[4] : 0);
    // guest times are already counted in user and nice.
    for (int i = 0; i < n && i < 8; ++i) t.total += v[i];
    *out = t;
    return true;
}

std::vector<RecordDisk> record_disks(const std::string& mounts_path) {
    std::vector<RecordDisk> out;
    std::set<std::string> devices;
    std::ifstream f(mounts_path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string dev, mp, type, opts;
        if (!(in >> dev >> mp >> type >> opts)) continue;
        // Decoded only after the split, since a blank in a path would cut the field in two.
        dev = unescape(dev);
        mp = unescape(mp);
        bool rw = ("," + opts + ",").find(",rw,") != std::string::npos;
        if (!rw || dev.rfind("/dev/", 0) != 0 || !disk_fs(type) || system_area(mp)) continue;
        // Comes after the filters, so a skipped mount does not use up its device.
        if (!devices.insert(dev).second) continue;
        out.push_back({mp, dev, type});
    }
    return out;
}

bool disk_space(const std::string& path, uint64_t* free_bytes, uint64_t* total_bytes) {
    struct statvfs st {};
    if (statvfs(path.c_str(), &st) != 0) return false;
    // f_bavail leaves out blocks reserved for root, which the total still includes.
    if (free_bytes) *free_bytes = uint64_t(st.f_bavail) * st.f_frsize;
    if (total_bytes) *total_bytes = uint64_t(st.f_blocks) * st.f_frsize;
    return true;
}

}  // namespace sys
