// The map configuration dialog: the map's name and the picture chosen for
// it. OK refuses an empty name (text 87), no picture (text 88), a file that
// is not a BMP or JPEG picture, too large or damaged (texts 3100-3104)
// through the `ask` hook and stays open, with nothing copied; otherwise,
// once `confirm` agrees, it copies the picture into the map folder (under
// "stem_tick.ext") and closes with OK.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/ui_window.h"

class QLineEdit;

namespace emap {

class CMapConfigDlg : public ui::Dialog {
public:
    enum : int { kBoxPath = 1049, kBoxName = 1066, kBrowse = 1061 };
    static constexpr int kTextNotCopied = 3103;

    CMapConfigDlg(ui::Window* parent, std::string map_folder, const std::string& name);

    void on_ok() override;
    // Browse: the chosen file's path ("" when cancelled). Tests answer it.
    std::function<std::string()> choose_file;
    // The program's message box. Tests answer it.
    std::function<void(int text)> ask;
    // Milliseconds for the copy's name (tests fix it).
    std::function<uint64_t()> tick;
    // Asked once the choice is checked, before anything is copied: false
    // keeps the dialog open with nothing changed. Unset: nothing is asked.
    std::function<bool()> confirm;

    void Browse();
    std::string name() const;
    const std::string& chosen() const { return chosen_; }
    // After OK: the copy's file name inside the map folder.
    const std::string& copy() const { return copy_; }
    // After OK: the picture, decoded from the bytes that were copied.
    const QImage& picture() const { return picture_; }

private:
    std::string folder_;
    std::string chosen_, copy_;
    QImage picture_;
    QLineEdit* name_;
    QLineEdit* path_;
};

}  // namespace emap
