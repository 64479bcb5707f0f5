// The local settings dialog and its path page: the five local folders and
// files, and the record disks that may take recordings.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "local_paths.h"
#include "ui/ui_window.h"

class CSystemConfig;
class CCheckListCtrl;
class QTreeWidgetItem;

class CDlgPath : public ui::Window {
public:
    enum : int {
        IDC_ALARM_FILE = 1050,
        IDC_DOWNLOAD_RECORD = 1048,
        IDC_DOWNLOAD_PICTURE = 1051,
        IDC_LOCAL_RECORD = 1052,
        IDC_LOCAL_PICTURE = 1049,
        IDC_BROWSE_ALARM = 1088,
        IDC_BROWSE_DOWNLOAD_RECORD = 1084,
        IDC_BROWSE_DOWNLOAD_PICTURE = 1085,
        IDC_BROWSE_LOCAL_RECORD = 1086,
        IDC_BROWSE_LOCAL_PICTURE = 1087,
        IDC_HEADING = 1111,
        IDC_DISKS = 1153,
    };

    // env supplies the disk list and sizes (LocalPathEnv::System in the program).
    CDlgPath(ui::Window* parent, const CSystemConfig& config, LocalPathEnv env);

    // Copies the page into the settings (the caller saves the file).
    void SaveToConfig(CSystemConfig& config) const;
    CCheckListCtrl* Disks() const;
    // A browse button's command.
    void Browse(int button);

    // Folder and file choosers (title, current path) → the chosen path, or
    // nothing when cancelled; tests answer without a screen.
    std::function<std::optional<std::string>(const std::string&, const std::string&)> choose_folder,
        choose_file;

private:
    std::vector<RecordDiskRow> rows_;
};

class CLocalParamDlg : public ui::Dialog {
public:
    enum : int { IDC_TREE = 1955, IDC_SAVE = 1953, IDC_CANCEL = 1334 };

    // config: the program's settings, saved on Save.
    CLocalParamDlg(CSystemConfig& config, LocalPathEnv env, ui::Window* parent = nullptr);
    ~CLocalParamDlg() override;

    // The path page, made when its item is first selected.
    CDlgPath* PathPage() const { return paths_.get(); }
    void SelectItem(QTreeWidgetItem* item);
    QTreeWidgetItem* PathItem() const { return path_item_; }
    // Save: the opened pages into the settings, then the file. False (and the
    // dialog stays) when the file cannot be written.
    bool OnSave();
    // Enter does not close the dialog: only Save and Cancel do.
    void on_ok() override {}

private:
    CSystemConfig& config_;
    LocalPathEnv env_;
    QTreeWidgetItem* path_item_ = nullptr;
    std::unique_ptr<CDlgPath> paths_;  // made on first selection
};
