#include "base/local_time.h"

namespace base {

time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    // mktime reads the time zone again at every call, under a lock of the C library's own that
    // the thread sanitizer does not see; with TZ unset it frees and copies the zone's name each
    // time, so reading the zone once first changes nothing (scripts/tsan.supp names the C
    // library's function instead).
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
