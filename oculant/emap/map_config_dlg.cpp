/*
 * Builds and runs a dialog that takes a map's name and a picture file, then stores a copy of the
 * picture in the map folder. Browse fills chosen_, and on_ok takes it through checking, decoding,
 * confirmation and copying. Failures go to the ask hook and leave the dialog open. The caller
 * reads name(), copy() and picture() after the dialog has ended with OK.
 */
#include "map_config_dlg.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "language_text.h"
#include "map_model.h"
#include "map_view.h"
#include "ui/file_dialogs.h"
#include "ui/ui_message_box.h"

namespace emap {
CMapConfigDlg::CMapConfigDlg(ui::Window* parent, std::string map_folder, const std::string& name)
    : ui::Dialog(parent),
      folder_(std::move(map_folder)),
      name_(new QLineEdit),
      path_(new QLineEdit) {
    set_text(GetXmlString(497));
    name_->setText(QString::fromStdString(name));
    // Read-only, so the path shown changes only through Browse and stays in step with chosen_.
    path_->setReadOnly(true);
    auto* browse = new QPushButton(Text(501));
    auto* ok = new QPushButton(Text(735));
    auto* cancel = new QPushButton(Text(736));
    add_item(kBoxName, name_);
    add_item(kBoxPath, path_);
    add_item(kBrowse, browse);
    add_item(ui::IDOK, ok);
    add_item(ui::IDCANCEL, cancel);
    ok->setDefault(true);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Text(499)), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(Text(500)), 1, 0);
    grid->addWidget(path_, 1, 1);
    grid->addWidget(browse, 1, 2);
    grid->setColumnMinimumWidth(1, 260);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(grid);
    layout->addLayout(buttons);
    choose_file = [this] {
        // A floor plan comes from the user's own files: the home folder.
        return ui::open_file_name(widget(), GetXmlString(50), "BMP, JPEG (*.bmp *.jpg *.jpeg)", {});
    };
    ask = [this](int text) {
        ui::message_box(this, GetXmlString(text), GetXmlString(0),
                        ui::MB_OK | ui::MB_ICONINFORMATION);
    };
    tick = [] { return uint64_t(QDateTime::currentMSecsSinceEpoch()); };
    QObject::connect(browse, &QPushButton::clicked, browse, [this] { Browse(); });
}

void CMapConfigDlg::Browse() {
    const std::string path = choose_file ? choose_file() : std::string();
    // Cancelling keeps the earlier choice, both in chosen_ and in the box.
    if (path.empty()) return;
    chosen_ = path;
    path_->setText(QString::fromStdString(path));
}

std::string CMapConfigDlg::name() const { return SafeName(name_->text().toStdString()); }

// The name is tested after SafeName, so typed text that it reduces to nothing is refused with text
// 87.
void CMapConfigDlg::on_ok() {
    if (name().empty()) return ask(87);
    if (chosen_.empty()) return ask(88);
    // The bytes are checked and decoded before anything is written, and the
    // copy is made of those same bytes: a refused file leaves nothing behind.
    std::string bytes;
    // A path that gives no copy name is refused before the file is read.
    PictureError why =
        CopyName(chosen_, 0).empty() ? PictureError::NotPicture : ReadPictureFile(chosen_, &bytes);
    QImage picture;
    if (why == PictureError::None) picture = DecodePicture(bytes, &why);
    if (why != PictureError::None) return ask(PictureErrorText(why));
    // Declining shows no message: the dialog stays open and nothing has been written yet.
    if (confirm && !confirm()) return;
    std::string error;
    copy_ = StorePicture(folder_, chosen_, tick ? tick() : 0, bytes, &error);
    if (copy_.empty()) return ask(kTextNotCopied);
    // Set only once the copy exists, so a failed copy leaves picture_ as it was.
    picture_ = std::move(picture);
    end_dialog(ui::IDOK);
}

}  // namespace emap
