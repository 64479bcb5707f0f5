#include "base/local_time.h"

#include <mutex>

namespace base {

time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    // mktime reads the time zone under a lock of the C library's own, which the thread sanitizer
    // does not see: two threads making the process's first calls at once were reported racing
    // on the zone's name. Read once before any call, the name stays as it is.
    static std::once_flag zone_read;
    std::call_once(zone_read, tzset);
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace base
