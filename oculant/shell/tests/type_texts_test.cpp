/*
 * Checks the tables of type_texts number by number, with the fallbacks for values just outside
 * them. The alarm test fills the global language table itself, because five of the alarm texts are
 * looked up there, and clears it at the end so that no later test sees its entries.
 */
#include "type_texts.h"

#include <gtest/gtest.h>

#include "language.h"

namespace {

TEST(TypeTexts, DeviceTypesAndExceptions) {
    const char* const types[] = {"DVR",    "NVR",        "IPC",      "DEC",
                                 "IPDome", "Integrated", "NetInteg", "Encoder"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetDevTypeString(i), types[i]);
    EXPECT_EQ(GetDevTypeString(8), "BUTT");
    EXPECT_EQ(GetDevTypeString(-1), "BUTT");
    EXPECT_EQ(GetExceptionTypeString(1), "硬盘满");
    EXPECT_EQ(GetExceptionTypeString(4), "IP冲突");
    EXPECT_EQ(GetExceptionTypeString(5), "其他");
    EXPECT_EQ(GetExceptionTypeString(-1), "其他");
}

TEST(TypeTexts, AlarmTypesRoundTrip) {
    // Sized past 731, the highest text number that the alarm lookup uses.
    g_LanguageTable.assign(800, "");
    g_LanguageTable[190] = "Motion";
    g_LanguageTable[438] = "Loss";
    g_LanguageTable[730] = "Blind";
    g_LanguageTable[417] = "Input";
    g_LanguageTable[731] = "PIR";
    // The five texts above must differ, because the parser returns the first match.
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(ParseAlarmTypeString(GetAlarmTypeString(i)), i) << i;
    EXPECT_EQ(GetAlarmTypeString(0), "Motion");
    EXPECT_EQ(GetAlarmTypeString(5), "AVD");
    EXPECT_EQ(GetAlarmTypeString(7), "");
    EXPECT_EQ(ParseAlarmTypeString(""), 9);
    EXPECT_EQ(ParseAlarmTypeString("motion"), 9);
    g_LanguageTable.clear();
}

TEST(TypeTexts, VgaResolutionsCompareExactly) {
    EXPECT_EQ(ParseVgaResolution("1024x768 60HZ"), 0);
    EXPECT_EQ(ParseVgaResolution("1920x1080 60HZ"), 6);
    EXPECT_EQ(ParseVgaResolution("1920x1080 60hz"), 7);
    EXPECT_EQ(ParseVgaResolution(""), 7);
}

}  // namespace
