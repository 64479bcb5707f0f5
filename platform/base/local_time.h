// A point in time from a local calendar date and clock time, written once.
#pragma once

#include <ctime>

namespace base {

// Seconds since 1970 of the local date and time, daylight saving as the system says for
// that moment. Fields out of range carry over as mktime does (month 13 is January of the
// next year, day 0 the last day of the month before). -1 when it cannot be made.
time_t local_time(int year, int month, int day, int hour, int minute, int second);

}  // namespace base
