/*
 * Checks the readings of processor times, recordable disks and disk space against small fixture
 * files and the running machine. The fixtures replace the files in /proc through the path
 * parameters. The calls that use a default path or the temporary folder need a Linux system.
 */
#include "sys/sys_info.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The unnamed stream is destroyed at the end of its statement, so the text is on file before the
// path is returned. A second call with the same name replaces the earlier text.
std::string write_fixture(const char* name, const std::string& text) {
    std::string path = testing::TempDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TEST(SysInfo, CpuTimesSumTheFirstLine) {
    auto path = write_fixture("stat_ok", "cpu  10 20 30 400 50 6 7 8 9 10\ncpu0 1 1 1 1 1 1 1 1\n");
    sys::CpuTimes t;
    ASSERT_TRUE(sys::read_cpu_times(&t, path));
    EXPECT_EQ(t.idle, 450u);
    // The sum is 531: the last two fields, 9 and 10, stay out because Linux already counts guest
    // time in the user and nice fields.
    EXPECT_EQ(t.total, 10u + 20 + 30 + 400 + 50 + 6 + 7 + 8);
    for (const char* bad : {"", "intr 1 2 3\n", "cpu  1 2\n"})
        EXPECT_FALSE(sys::read_cpu_times(&t, write_fixture("stat_bad", bad))) << bad;
    EXPECT_FALSE(sys::read_cpu_times(&t, "/nonexistent/stat"));
    EXPECT_TRUE(sys::read_cpu_times(&t));
    EXPECT_GT(t.total, t.idle);
}

TEST(SysInfo, RecordDisksAreWritableLocalDiskFileSystems) {
    // Only the root, My Disk and /data are expected. /home repeats the device of the root, and
    // \040 is the mount table's escape for a space.
    auto path = write_fixture("mounts",
                              "proc /proc proc rw,nosuid 0 0\n"
                              "/dev/sda1 / ext4 rw,relatime 0 0\n"
                              "/dev/sda2 /boot ext4 rw 0 0\n"
                              "/dev/sdb1 /media/My\\040Disk vfat rw,uid=1000 0 0\n"
                              "/dev/sdc1 /mnt/cdrom iso9660 ro 0 0\n"
                              "/dev/sdd1 /mnt/ro ext4 ro,relatime 0 0\n"
                              "server:/x /mnt/nfs nfs4 rw 0 0\n"
                              "tmpfs /tmp tmpfs rw 0 0\n"
                              "/dev/sda1 /home ext4 rw,relatime 0 0\n"
                              "/dev/nvme0n1p3 /data xfs rw 0 0\n"
                              "garbage\n");
    auto disks = sys::record_disks(path);
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(disks[0].mount_point, "/");
    EXPECT_EQ(disks[1].mount_point, "/media/My Disk");
    EXPECT_EQ(disks[1].fs_type, "vfat");
    EXPECT_EQ(disks[2].mount_point, "/data");
    EXPECT_TRUE(sys::record_disks("/nonexistent").empty());
}

TEST(SysInfo, DiskSpaceOfExistingFolder) {
    uint64_t free_bytes = 0, total = 0;
    ASSERT_TRUE(sys::disk_space(testing::TempDir(), &free_bytes, &total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_bytes, total);
    EXPECT_FALSE(sys::disk_space("/nonexistent/folder", &free_bytes, &total));
}

}  // namespace
