// The one QApplication of a test program (made on first use, never freed:
// Qt objects of other tests may outlive any order of static destruction).
#pragma once

#include <QApplication>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "oculant_devdialogs_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
