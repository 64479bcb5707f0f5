// Shared pieces of the panel tests: the application object, the shipped
// language texts, a scratch folder and where screenshots go.
#pragma once

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <string>

#include "language.h"

inline QApplication& panel_app() {
    static int argc = 1;
    static char name[] = "oculant_shell_panels_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the toolkit's input devices are torn down after statics.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Loads the shipped texts of one language (0 Chinese, 1 English).
inline void load_texts(int language) {
    InitXmlString(std::string(OCULANT_DATA_DIR) + "/Language/" +
                  (language == 1 ? "ENU.xml" : "CHS.xml"));
}

inline std::string skin_folder() { return std::string(OCULANT_DATA_DIR) + "/Skin/"; }

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/panels_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// <build>/panels_gallery, made on first use.
inline QString panel_gallery_dir() {
    const QString dir = QString(SUITE_BINARY_DIR) + "/panels_gallery";
    QDir().mkpath(dir);
    return dir;
}
