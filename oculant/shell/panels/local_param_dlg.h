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

// A page of the local settings dialog besides the paths (the other local
// options, made by the program's configuration pages).
class CLocalSettingsPage : public ui::Window {
public:
    using ui::Window::Window;
    // Copies the page into the settings; false, with nothing changed, when
    // the page refused a value (it has shown why).
    virtual bool SaveToConfig(CSystemConfig& config) = 0;
};

class CLocalParamDlg : public ui::Dialog {
public:
    using PageMaker =
        std::function<std::unique_ptr<CLocalSettingsPage>(ui::Window* parent, CSystemConfig&)>;

    enum : int { IDC_TREE = 1955, IDC_SAVE = 1953, IDC_CANCEL = 1334 };

    // config: the program's settings, saved on Save. make_other: the page of
    // the other local options (text 1230), listed only when given.
    CLocalParamDlg(CSystemConfig& config, LocalPathEnv env, ui::Window* parent = nullptr,
                   PageMaker make_other = {});
    ~CLocalParamDlg() override;

    // The path page, made when its item is first selected.
    CDlgPath* PathPage() const { return paths_.get(); }
    void SelectItem(QTreeWidgetItem* item);
    QTreeWidgetItem* PathItem() const { return path_item_; }
    QTreeWidgetItem* OtherItem() const { return other_item_; }
    CLocalSettingsPage* OtherPage() const { return other_.get(); }
    // Save: the opened pages into the settings, then the file. False (and the
    // dialog stays) when the file cannot be written.
    bool OnSave();
    // Enter does not close the dialog: only Save and Cancel do.
    void on_ok() override {}

private:
    CSystemConfig& config_;
    LocalPathEnv env_;
    QTreeWidgetItem* path_item_ = nullptr;
    QTreeWidgetItem* other_item_ = nullptr;
    PageMaker make_other_;
    std::unique_ptr<CDlgPath> paths_;            // made on first selection
    std::unique_ptr<CLocalSettingsPage> other_;  // made on first selection
};
