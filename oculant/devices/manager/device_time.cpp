/*
 * Splits a moment into local calendar fields, leaving the record zeroed whenever it returns false.
 */
#include "device_time.h"

#include <cstring>

bool BuildDeviceTimeRecord(time_t now, _NET_DEV_TIME_EX* out) {
    memset(out, 0, sizeof *out);
    tm local{};
    if (!localtime_r(&now, &local)) return false;
    if (local.tm_year + 1900 < 1 || local.tm_year + 1900 > 65535) return false;
    // An offset of 19800 s (+5:30) gives 5, the half hour lost.
    out->Zone = int32_t(local.tm_gmtoff / 3600);
    out->Year = uint16_t(local.tm_year + 1900);
    out->Month = uint8_t(local.tm_mon + 1);
    out->Date = uint8_t(local.tm_mday);
    out->Hour = uint8_t(local.tm_hour);
    out->Minute = uint8_t(local.tm_min);
    // A leap second, 60, goes out as 59.
    out->Second = uint8_t(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->Day = uint8_t(local.tm_wday + 1);
    return true;
}
