/*
 * Reads colours, metrics and a font from a sectioned key file and puts them on the whole
 * application. load() fills a table of strings; the typed getters parse an entry on each call and
 * fall back to the caller's default when it is missing or malformed. apply() turns them into a
 * palette, a font and a style sheet, then stores a copy as the current skin, so a later load()
 * shows only after another apply().
 */
#include "ui/ui_skin.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <cstdio>

#include "base/kv_file.h"

namespace ui {
namespace {

Skin g_current;

// The text of a control that cannot be used, unless the skin names another.
constexpr uint32_t kDisabledText = 0x8C96A3;

// Colours are packed as 0xRRGGBB: 0x3D7FD3 is red 61, green 127, blue 211.
QColor qcolour(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

std::string hex(uint32_t rgb) {
    // Exactly "#", six digits and the terminator; the mask below keeps the number to six digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFF);
    return buf;
}

}  // namespace

bool Skin::load(const std::string& ini_path) {
    base::KvText text;
    // Returning before the clear keeps the values already loaded when the file cannot be read.
    if (base::kv_read_file(ini_path, &text) != base::KvRead::Ok) return false;
    values_.clear();
    // When a key is repeated within a section, the last line wins.
    for (const base::KvLine& l : text.lines) values_[l.section][l.key] = l.value;
    return true;
}

std::string Skin::value(const std::string& section, const std::string& key,
                        const std::string& def) const {
    auto s = values_.find(section);
    if (s == values_.end()) return def;
    auto k = s->second.find(key);
    return k == s->second.end() ? def : k->second;
}

int Skin::int_value(const std::string& section, const std::string& key, int def) const {
    std::string v = value(section, key);
    // An empty value needs its own test: strtol would stop at the terminator and yield 0 instead
    // of def.
    if (v.empty()) return def;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // Text after the number rejects the whole value, so "9pt" gives def.
    return *end ? def : int(n);
}

uint32_t Skin::colour(const std::string& section, const std::string& key, uint32_t def) const {
    std::string v = value(section, key);
    unsigned r, g, b;
    // Catches trailing text: a character after the third number raises sscanf's count to 4, and
    // the test for 3 fails.
    char tail;
    if (v.size() == 7 && v[0] == '#' &&
        std::sscanf(v.c_str() + 1, "%2x%2x%2x%c", &r, &g, &b, &tail) == 3)
        return (r << 16) | (g << 8) | b;
    // The decimal form, where "255,128,0" gives 0xFF8000. %u takes numbers of any size, so each
    // part is checked to fit its eight bits.
    if (std::sscanf(v.c_str(), "%u,%u,%u%c", &r, &g, &b, &tail) == 3 && r < 256 && g < 256 &&
        b < 256)
        return (r << 16) | (g << 8) | b;
    return def;
}

std::string Skin::style_sheet() const {
    std::string button = hex(colour("Colors", "Button", 0xD6E6F8));
    std::string border = hex(colour("Colors", "Border", 0x7FA6D6));
    std::string hover = hex(colour("Colors", "ButtonHover", 0xE8F1FC));
    std::string text = hex(colour("Colors", "ButtonText", 0x1E2B3C));
    std::string grey = hex(colour("Colors", "DisabledText", kDisabledText));
    std::string window = hex(colour("Colors", "Window", 0xEAF2FB));
    int radius = int_value("Metrics", "ButtonRadius", 3);
    return "QPushButton { background: " + button + "; color: " + text + "; border: 1px solid " +
           border + "; border-radius: " + std::to_string(radius) +
           "px; padding: 3px 12px; }\n"
           "QPushButton:hover { background: " +
           hover +
           "; }\n"
           "QPushButton:disabled { background: " +
           window + "; color: " + grey + "; border-color: " + grey +
           "; }\n"
           "QLineEdit, QComboBox { border: 1px solid " +
           border + "; padding: 2px; }\n";
}

void Skin::apply(QApplication& app) const {
    QPalette p = app.palette();
    struct Role {
        QPalette::ColorRole role;
        const char* key;
        uint32_t def;
    } roles[] = {
        {QPalette::Window, "Window", 0xEAF2FB},
        {QPalette::WindowText, "WindowText", 0x1E2B3C},
        {QPalette::Base, "Base", 0xFFFFFF},
        {QPalette::AlternateBase, "AlternateBase", 0xF2F7FD},
        {QPalette::Text, "Text", 0x1E2B3C},
        {QPalette::Button, "Button", 0xD6E6F8},
        {QPalette::ButtonText, "ButtonText", 0x1E2B3C},
        {QPalette::Highlight, "Highlight", 0x3D7FD3},
        {QPalette::HighlightedText, "HighlightedText", 0xFFFFFF},
    };
    // This sets each role for all colour groups at once, so the disabled colours must be set after
    // it or they would be overwritten.
    for (const auto& r : roles) p.setColor(r.role, qcolour(colour("Colors", r.key, r.def)));
    // A control that cannot be used must look so.
    const QColor grey = qcolour(colour("Colors", "DisabledText", kDisabledText));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, grey);
    // Unusable fields take the window's background, so they do not look open for typing.
    p.setColor(QPalette::Disabled, QPalette::Base, p.color(QPalette::Active, QPalette::Window));
    app.setPalette(p);
    QFont font(QString::fromStdString(value("Font", "Face", "WenQuanYi Micro Hei")));
    font.setPointSize(int_value("Font", "Size", 9));
    app.setFont(font);
    app.setStyleSheet(QString::fromStdString(style_sheet()));
    g_current = *this;
}

// The reference is to the shared copy, whose contents change with the next apply(); before the
// first one it is empty and the getters return their defaults.
const Skin& current_skin() { return g_current; }

}  // namespace ui
