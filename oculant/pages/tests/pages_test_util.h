// What the page tests share: the application object, the language, and
// the operator's hand on a page's controls (a value set the way the
// operator's typing or clicking sets it, marked changed).
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <string>

#include "language.h"
#include "page_binder.h"
#include "ui/ui_window.h"

namespace pagetest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "oculant_pages_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the toolkit's input devices are torn down after statics.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// 0 Chinese, 1 English.
inline void Texts(int language = 1) {
    InitXmlString(GetLanguageFilePath(SUITE_SOURCE_DIR "/data/", language));
}

// Into an edit, or into the edit of an editable list.
inline void Type(ui::Window& w, int id, const std::string& text) {
    if (auto* c = w.item_as<QComboBox>(id)) {
        ASSERT_TRUE(c->isEditable()) << id << " is a list that takes no typing";
        c->setEditText(QString::fromStdString(text));
        config::MarkEdited(c);
        return;
    }
    auto* e = w.item_as<QLineEdit>(id);
    ASSERT_NE(e, nullptr) << id;
    e->setText(QString::fromStdString(text));
    config::MarkEdited(e);
}

// The text an edit or a list shows.
inline std::string Shown(const ui::Window& w, int id) {
    if (auto* c = w.item_as<QComboBox>(id)) return c->currentText().toStdString();
    if (auto* e = w.item_as<QLineEdit>(id)) return e->text().toStdString();
    return {};
}

inline void Choose(ui::Window& w, int id, int64_t value) {
    auto* c = w.item_as<QComboBox>(id);
    ASSERT_NE(c, nullptr) << id;
    const int index = c->findData(QVariant::fromValue<qlonglong>(value));
    ASSERT_GE(index, 0) << id << " has no entry " << value;
    c->setCurrentIndex(index);
    config::MarkEdited(c);
}

inline void Check(ui::Window& w, int id, bool on) {
    auto* c = w.item_as<QCheckBox>(id);
    ASSERT_NE(c, nullptr) << id;
    c->setChecked(on);
    config::MarkEdited(c);
}

// A radio row of the binder: the button of a value.
inline void Radio(ui::Window& w, int id, int64_t value) {
    QWidget* row = w.item(id);
    ASSERT_NE(row, nullptr) << id;
    for (QRadioButton* b : row->findChildren<QRadioButton*>())
        if (b->property("cfg_value").toLongLong() == value) b->click();
}

inline std::string Text(const ui::Window& w, int id) { return w.item_text(id); }

inline int64_t Selected(const ui::Window& w, int id) {
    auto* c = w.item_as<QComboBox>(id);
    return c && c->currentIndex() >= 0 ? c->currentData().toLongLong() : -1;
}

}  // namespace pagetest
