/*
 * Shows a modal box described by a packed type value and translates the button pressed into the id
 * the caller expects. A hook, when set, answers in place of the box, and no widget is created.
 * Otherwise one table of button pairs drives both steps: it adds the buttons, then maps the result
 * back to an id.
 */
#include "ui/ui_message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "ui/ui_window.h"

namespace ui {
namespace {

MessageBoxHook g_hook;

}  // namespace

void set_message_box_hook(MessageBoxHook hook) { g_hook = std::move(hook); }

int message_box(Window* parent, const std::string& text, const std::string& caption,
                unsigned type) {
    if (g_hook) return g_hook(text, caption, type);
    QMessageBox box(parent ? parent->widget() : nullptr);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    // The type packs the icon into bits 4 to 7 and the buttons into bits 0 to 3: 0x34 is
    // MB_ICONWARNING with MB_YESNO.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    struct Button {
        QMessageBox::StandardButton qt;
        int id;
    };
    std::vector<Button> buttons;
    switch (type & 0x0F) {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES},
                       {QMessageBox::No, IDNO},
                       {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        // MB_OK and button values not listed above get a single OK button.
        default:
            buttons = {{QMessageBox::Ok, IDOK}};
    }
    for (const auto& b : buttons) box.addButton(b.qt);
    // For standard buttons exec() returns the StandardButton value, so it compares directly with
    // the table.
    int chosen = box.exec();
    for (const auto& b : buttons)
        if (chosen == b.qt) return b.id;
    // Closed without a button: the cancel answer where there is one.
    return (type & 0x0F) == MB_OK ? IDOK : (type & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
}

}  // namespace ui
