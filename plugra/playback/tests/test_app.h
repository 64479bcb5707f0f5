// Shared by the playback parts' tests: one QApplication (offscreen through
// the test environment), the data folders and local times.
#pragma once

#include <QApplication>
#include <ctime>
#include <string>

inline const std::string kTestSkin = std::string(PLUGRA_DATA_DIR) + "/Skin";
inline const std::string kTestData = std::string(PLUGRA_DATA_DIR) + "/plugra";

// A local calendar time (daylight saving as the system says).
inline time_t LocalAt(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
    tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s, tm.tm_isdst = -1;
    return mktime(&tm);
}

inline QApplication& test_app() {
    static int argc = 1;
    static char name[] = "plugra_playback_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
