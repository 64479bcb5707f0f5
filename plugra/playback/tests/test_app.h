// Shared by the playback parts' tests: one QApplication (offscreen through
// the test environment) and the data folders.
#pragma once

#include <QApplication>
#include <ctime>
#include <string>

#include "base/local_time.h"

inline const std::string kTestSkin = std::string(PLUGRA_DATA_DIR) + "/Skin";
inline const std::string kTestData = std::string(PLUGRA_DATA_DIR) + "/plugra";

inline QApplication& test_app() {
    static int argc = 1;
    static char name[] = "plugra_playback_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
