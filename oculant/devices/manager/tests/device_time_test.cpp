// The clock record sent after a log-in: local fields, the zone as the current
// UTC offset (daylight saving included) and no record for an unreadable time.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "base/testing/zone_scope.h"
#include "device_time.h"

namespace {

using base::ZoneScope;

TEST(DeviceTime, ZoneIsTheOffsetInForceWithDaylightSaving) {
    const time_t winter = 1705320000;  // 2024-01-15 12:00:00 UTC, a Monday
    const time_t summer = 1721044800;  // 2024-07-15 12:00:00 UTC, a Monday
    struct {
        const char* zone;
        time_t at;
        int hours;
        int local_hour;
    } cases[] = {
        {"UTC0", winter, 0, 12},
        {"CST-8", winter, 8, 20},                      // bias -480
        {"NST3:30NDT,M3.2.0,M11.1.0", winter, -3, 8},  // bias 210: -3.5 cut to -3
        {"NST3:30NDT,M3.2.0,M11.1.0", summer, -2, 9},  // -2.5 in summer
        {"CET-1CEST,M3.5.0,M10.5.0/3", winter, 1, 13},
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, 2, 14},  // daylight saving counted
        {"EST5EDT,M3.2.0,M11.1.0", summer, -4, 8},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.at));
        ZoneScope z(c.zone);
        _NET_DEV_TIME_EX t;
        ASSERT_TRUE(BuildDeviceTimeRecord(c.at, &t));
        EXPECT_EQ(t.Zone, c.hours);
        EXPECT_EQ(t.Year, 2024);
        EXPECT_EQ(t.Month, c.at == winter ? 1 : 7);
        EXPECT_EQ(t.Hour, c.local_hour);
        EXPECT_EQ(t.Day, 2);  // Monday, Sunday being 1
        EXPECT_EQ(t.MilliSec, 0);
    }
}

TEST(DeviceTime, UnreadableTimeGivesNoRecord) {
    ZoneScope z("UTC0");
    _NET_DEV_TIME_EX t;
    EXPECT_FALSE(BuildDeviceTimeRecord(time_t(LLONG_MAX), &t));
    EXPECT_EQ(t.Year, 0);
    EXPECT_NE(t.Hour, 255);
}

}  // namespace
