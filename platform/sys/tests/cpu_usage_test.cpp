/*
 * Feeds CCpuUsage counter files with known idle and total ticks, so that each expected percentage
 * follows from the difference between two readings.
 */
#include "sys/cpu_usage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

TEST(CpuUsage, FromCounters) {
    std::string path = testing::TempDir() + "/cpu_stat_" + std::to_string(getpid());
    auto write = [&](int idle, int total_other) {
        std::ofstream(path) << "cpu  " << total_other << " 0 0 " << idle << " 0 0 0 0 0 0\n";
    };
    CCpuUsage cpu(path);
    write(1000, 1000);
    EXPECT_EQ(cpu.GetCpuUsage(), 0);  // primes only
    write(1750, 1250);                // 750 idle of 1000: 25 %
    EXPECT_EQ(cpu.GetCpuUsage(), 25);
    // 994 of the 1000 new ticks are idle, so the load is 0.6 %.
    write(1750 + 994, 1250 + 6);  // 0.6 % rounds to 1
    EXPECT_EQ(cpu.GetCpuUsage(), 1);
    write(1750 + 994, 1250 + 6);  // no time passed
    EXPECT_EQ(cpu.GetCpuUsage(), 0);

    // An unreadable file still gives 0 on the first call, then 100 once some time has passed.
    CCpuUsage missing("/nonexistent/stat");
    EXPECT_EQ(missing.GetCpuUsage(), 0);
    usleep(2000);
    EXPECT_EQ(missing.GetCpuUsage(), 100);

    CCpuUsage real;
    real.GetCpuUsage();
    usleep(20000);
    int load = real.GetCpuUsage();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}

}  // namespace
