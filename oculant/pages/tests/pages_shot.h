// Screenshots of the pages under X (the tests that run on a real server).
#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace pagetest {

// A picture of a window's frame in OCULANT_SCREENSHOT_DIR as <name>_en.png
// or <name>_zh.png (language 1 English); nothing when the variable is unset.
inline void Shot(QWidget* w, const std::string& name, int language) {
    const char* dir = std::getenv("OCULANT_SCREENSHOT_DIR");
    if (!dir || !dir[0]) return;
    // What the window shows now: its pending paints done and the X server through with them.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QGuiApplication::sync();
    const QRect r = w->frameGeometry().adjusted(-2, -2, 2, 2);
    QGuiApplication::primaryScreen()
        ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
        .save(QString::fromStdString(std::string(dir) + "/" + name +
                                     (language == 1 ? "_en" : "_zh") + ".png"));
}

}  // namespace pagetest
