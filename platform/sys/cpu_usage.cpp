#include "sys/cpu_usage.h"

#include <chrono>

#include "sys/sys_info.h"

CCpuUsage::CCpuUsage(std::string stat_path) : stat_path_(std::move(stat_path)) {}

int CCpuUsage::GetCpuUsage() {
    sys::CpuTimes t;
    if (!sys::read_cpu_times(&t, stat_path_)) {
        // No counter: the idle value stays 0 while time runs on, so the load
        // reads as 100 from the second call on.
        t.idle = 0;
        t.total = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
    }
    if (first_) {
        first_ = false;
        previous_value_ = t.idle;
        previous_time_ = t.total;
        return 0;
    }
    double value = double(int64_t(t.idle - previous_value_));
    double time = double(int64_t(t.total - previous_time_));
    previous_value_ = t.idle;
    previous_time_ = t.total;
    if (time <= 0) return 0;
    int load = int((1.0 - value / time) * 100.0 + 0.5);
    return load < 0 ? 0 : load;
}
