/*
 * Builds menus whose actions carry a command id as their data, and shows them modally. Changes and
 * queries by id go through one recursive search from this menu down, so an item in a sub-menu can
 * be reached from the top menu. The first match wins, so ids need to be unique across the whole
 * tree.
 */
#include "ui/ui_menu.h"

#include <QAction>
#include <QMenu>

#include "ui/ui_window.h"

namespace ui {
namespace {

QAction* find(const QMenu* m, int id) {
    for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        // A sub-menu's own entry is searched through, never matched itself.
        if (a->menu()) {
            if (QAction* s = find(a->menu(), id)) return s;
        } else if (a->data().toInt() == id) {
            return a;
        }
    }
    return nullptr;
}

}  // namespace

Menu::Menu() : menu_(std::make_unique<QMenu>()) {}
Menu::~Menu() = default;

void Menu::append(int id, const std::string& text, unsigned flags) {
    if (flags & MF_SEPARATOR) return append_separator();
    QAction* a = menu_->addAction(QString::fromStdString(text));
    a->setData(id);
    a->setCheckable((flags & MF_CHECKED) != 0);
    a->setChecked((flags & MF_CHECKED) != 0);
    a->setEnabled((flags & MF_GRAYED) == 0);
}

void Menu::append_separator() { menu_->addSeparator(); }

Menu& Menu::append_popup(const std::string& text) {
    // Held by pointer, so the returned reference stays valid as subs_ grows.
    subs_.push_back(std::make_unique<Menu>());
    subs_.back()->menu_->setTitle(QString::fromStdString(text));
    menu_->addMenu(subs_.back()->menu_.get());
    return *subs_.back();
}

void Menu::check(int id, bool checked) {
    if (QAction* a = find(menu_.get(), id)) {
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

void Menu::enable(int id, bool enabled) {
    if (QAction* a = find(menu_.get(), id)) a->setEnabled(enabled);
}

bool Menu::is_checked(int id) const {
    QAction* a = find(menu_.get(), id);
    return a && a->isChecked();
}

bool Menu::is_enabled(int id) const {
    QAction* a = find(menu_.get(), id);
    return a && a->isEnabled();
}

int Menu::count() const { return int(menu_->actions().size()); }

int Menu::track_popup(Window* owner, int x, int y, bool return_command) {
    QAction* chosen = menu_->exec(QPoint(x, y));
    // A dismissed menu gives a null action and so id 0, which an item with id 0 could not be told
    // from.
    int id = chosen ? chosen->data().toInt() : 0;
    if (return_command) return id;
    if (id && owner) owner->post_message(WM_COMMAND, MAKEWPARAM(uint16_t(id), 0), 0);
    return 0;
}

}  // namespace ui
