/*
 * Tests the display texts MakeAlarmRow derives from an alarm event, plus FormatAlarmTime. The
 * fixture sets a small text table and the UTC zone before each test and drops both afterwards, so
 * the expected strings depend neither on the shipped language files nor on the machine's zone.
 */
#include "alarm_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "language.h"

namespace {

struct AlarmTextFixture : ::testing::Test {
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // setenv alone need not make the C library reread the zone; tzset does, here and in
        // TearDown.
        tzset();
        // Sized to cover the highest number filled below, 1089; the other entries stay empty.
        g_LanguageTable.assign(1100, "");
        g_LanguageTable[48] = "CH";
        g_LanguageTable[190] = "Motion";
        g_LanguageTable[1088] = "begins";
        g_LanguageTable[1089] = "ends";
        g_LanguageTable[1033] = "Scene";
        g_LanguageTable[1037] = "Loss";
        g_LanguageTable[1039] = "Intrusion";
        g_LanguageTable[1086] = "Rule 15";
    }
    void TearDown() override {
        g_LanguageTable.clear();
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(AlarmTextFixture, TheTimeIsTheEventsOwn) {
    AlarmEvent e;
    e.time = 1457165347;  // 2016-03-05 08:09:07 UTC
    const AlarmRowTexts r = MakeAlarmRow(e, {"Gate", "10.0.0.2", "Hall"});
    EXPECT_EQ(r.time, "2016-03-05 08:09:07");
    EXPECT_EQ(r.device, "Gate-CH0");
    EXPECT_EQ(r.address, "10.0.0.2");
    EXPECT_EQ(r.area, "Hall");
    EXPECT_EQ(FormatAlarmTime(0), "1970-01-01 00:00:00");
}

// Type 5 with sub code 4 expects entry 1033 + 4 = 1037, "Loss", as its detail. Where no text
// belongs to the sub code, as with 5, the detail repeats the type text.
TEST_F(AlarmTextFixture, TypeAndDetailTexts) {
    struct Case {
        int kind, type, state, sub;
        const char *type_text, *detail;
    } cases[] = {
        {0, 0, 0, 0, "Motion   begins", "Motion   begins"},
        {0, 5, 1, 0, "AVD   ends", "Scene"},
        {0, 5, 0, 4, "AVD   begins", "Loss"},
        {0, 5, 0, 5, "AVD   begins", "AVD   begins"},
        {0, 6, 0, 1, "PEA_OSC   begins", "Intrusion"},
        {0, 6, 0, 15, "PEA_OSC   begins", "Rule 15"},
        {0, 6, 0, 0, "PEA_OSC   begins", "PEA_OSC   begins"},
        {1, 1, 0, 0, "硬盘满   begins", "硬盘满   begins"},
        {2, 0, 1, 0, "   ends", "   ends"},
    };
    for (const auto& c : cases) {
        AlarmEvent e;
        e.kind = c.kind;
        e.type = c.type;
        e.state = c.state;
        e.sub_code = c.sub;
        const AlarmRowTexts r = MakeAlarmRow(e, {});
        EXPECT_EQ(r.type, c.type_text) << c.kind << "/" << c.type << "/" << c.sub;
        EXPECT_EQ(r.detail, c.detail) << c.kind << "/" << c.type << "/" << c.sub;
        EXPECT_EQ(r.log_text_id, c.type);
    }
}

}  // namespace
