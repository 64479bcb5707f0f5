// One QApplication for the UI tests (offscreen platform through the test
// environment).
#pragma once

#include <QApplication>

inline QApplication& test_app() {
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
