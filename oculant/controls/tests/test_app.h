#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "window/testing/recording_window.h"

inline QApplication& test_app() {
    static int argc = 1;
    static char name[] = "oculant_controls_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: QTest's input devices are torn down at exit after statics.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Writes the picture under its final name in one step: a reader never finds a
// half-written file.
inline bool save_whole(const QImage& img, const std::string& path, const char* format) {
    const std::string part = path + "." + std::to_string(QCoreApplication::applicationPid());
    if (!img.save(QString::fromStdString(part), format)) return false;
    return std::rename(part.c_str(), path.c_str()) == 0;
}

// This test process's own temporary folder, removed when it ends: suites that run at
// once (of this tree or another) never share a file.
inline std::string scratch_folder() {
    static QTemporaryDir dir(QDir::tempPath() + "/oculant_controls.XXXXXX");
    return dir.path().toStdString();
}

// A filled picture written under the test's temporary folder; returns its path.
inline std::string write_bmp(const std::string& name, int w, int h, QRgb fill, QRgb corner = 0) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    if (corner) img.setPixel(0, 0, corner);
    const std::string path = scratch_folder() + "/oculant_controls_" + name;
    save_whole(img, path, "BMP");
    return path;
}

// Where the gallery pictures go (<build>/controls_gallery), made on first use.
inline QString gallery_dir() {
    const QString dir = QString(SUITE_BINARY_DIR) + "/controls_gallery";
    QDir().mkpath(dir);
    return dir;
}

// Whether any pixel of the picture has the colour (alpha ignored).
inline bool has_colour(const QImage& img, QRgb colour) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    return false;
}

// The messages a parent window got, after the posting settled.
inline std::vector<window::Message> settle(window::RecordingWindow& w, size_t n) {
    w.wait_messages(n, 2000);
    return w.messages();
}
