// Total processor load in percent, from the idle and total times of the
// system; the first call of an object only primes it and returns 0.
#pragma once

#include <cstdint>
#include <string>

class CCpuUsage {
public:
    explicit CCpuUsage(std::string stat_path = "/proc/stat");
    int GetCpuUsage();

private:
    std::string stat_path_;
    bool first_ = true;
    uint64_t previous_value_ = 0;  // idle ticks
    uint64_t previous_time_ = 0;   // total ticks
};
