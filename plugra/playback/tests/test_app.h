// One QApplication for the offscreen tests of the playback parts.
#pragma once

#include <QApplication>

inline QApplication& test_app() {
    static int argc = 1;
    static char name[] = "plugra_playback_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
