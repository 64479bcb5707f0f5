/*
 * Opens file and folder dialogs at a sensible starting place. The three dialog functions pass
 * their candidate folders to dialog_folder, which takes the first usable one or falls back to the
 * home folder. Two of them block until the user has chosen; open_existing_folder returns at once
 * and reports through a callback.
 */
#include "ui/file_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "base/xdg_folder.h"

namespace ui {

namespace {

// Whether `folder` is `root` or lies below it (both made canonical).
bool inside(const QString& folder, const QString& root) {
    // The added slash keeps a sibling out: /opt/app2 starts with /opt/app but does not lie below
    // it.
    return !root.isEmpty() && (folder == root || folder.startsWith(root + '/'));
}

}  // namespace

std::string dialog_folder(const std::vector<std::string>& folders) {
    // Links are resolved here and for each candidate, so a link into the program's folder is
    // recognised as well.
    const QString program = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    for (const std::string& f : folders) {
        // A relative path would depend on the current working directory.
        if (f.empty() || f[0] != '/') continue;
        const QFileInfo info(QString::fromStdString(f));
        if (!info.isDir()) continue;
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || inside(canonical, program)) continue;
        return canonical.toStdString();
    }
    return base::home_folder();
}

std::string open_file_name(QWidget* parent, const std::string& title, const std::string& filter,
                           const std::vector<std::string>& folders) {
    // A cancelled dialog gives an empty string.
    return QFileDialog::getOpenFileName(parent, QString::fromStdString(title),
                                        QString::fromStdString(dialog_folder(folders)),
                                        QString::fromStdString(filter))
        .toStdString();
}

std::string existing_folder(QWidget* parent, const std::string& title,
                            const std::vector<std::string>& folders) {
    return QFileDialog::getExistingDirectory(parent, QString::fromStdString(title),
                                             QString::fromStdString(dialog_folder(folders)))
        .toStdString();
}

QFileDialog* open_existing_folder(QWidget* parent, const std::string& title,
                                  const std::vector<std::string>& folders,
                                  std::function<void(const std::string& folder)> done) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(title),
                                   QString::fromStdString(dialog_folder(folders)));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The dialog deletes itself once closed, so the returned pointer must not be used or deleted
    // after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            // The result is tested besides the list, because selectedFiles() can name a folder
            // even after a cancel; done then receives an empty string.
            const QStringList picked = dialog->selectedFiles();
            done(result == QDialog::Accepted && !picked.isEmpty() ? picked.first().toStdString()
                                                                  : std::string());
        });
    dialog->open();
    return dialog;
}

}  // namespace ui
