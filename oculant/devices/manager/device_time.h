// The clock record the manager sends to a device after it logged in.
#pragma once

#include <ctime>

#include "pt_settings_link.h"

// Fills the device's time record with the local time of `now`: the zone in
// whole hours east of UTC (the offset in force at that moment, daylight saving
// included, truncated toward zero), the calendar fields and the weekday from 1
// (Sunday). False when the local time cannot be read: the caller then sends
// nothing rather than a record of year 0 and hour 255.
bool BuildDeviceTimeRecord(time_t now, _NET_DEV_TIME_EX* out);
