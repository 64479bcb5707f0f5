// The device manager dialog: the area tree with its devices, the devices of
// the selected area, and the LAN search with its found list. Searching runs
// through LanSearch (replies posted, never sent); adding found devices runs
// through DeviceForm, the same checks as a device added by hand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_form.h"
#include "lan_search.h"
#include "ui/ui_window.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace devdlg {

// "0" in the status template replaced by the count, as the texts are written.
std::string CountText(const std::string& templ, size_t count);

class CDlgServer : public ui::Window {
public:
    CDlgServer(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr, SearchBackend& backend,
               uint32_t user_right);
    ~CDlgServer() override;

    void BuildAreaTree();
    // Shows the devices of an area in the device list.
    void ShowArea(int area_id);
    bool StartSearch();
    // Adds the ticked found devices to the selected area; the refusals' texts.
    std::vector<int> AddTickedDevices(const std::string& user, const std::string& password);
    // Add (1035): the add device dialog for the selected area, with the
    // configured default log-in; its OK stores through DeviceForm (the checks
    // of every device) and the lists show the new device. The refusal's
    // language text, 0 when added, -1 when cancelled.
    int AddDeviceByHand();
    // Runs a dialog modally; true when it ended with OK. Tests answer it.
    std::function<bool(ui::Dialog&)> run_dialog;

    // Ends the search and closes (the search thread is joined first).
    void Close();

    QTreeWidget* area_tree() const { return tree_; }
    QTableWidget* device_list() const { return devices_; }
    QTableWidget* found_list() const { return found_; }
    QPushButton* search_button() const { return search_button_; }
    std::string status() const;
    const std::vector<FoundDevice>& found() const { return found_rows_; }

    void on_size(int width, int height) override;

private:
    void TakeReplies();

    CDevDataAgent& db_;
    LanSearch search_;
    DeviceForm form_;
    int area_id_ = 1;
    std::vector<FoundDevice> found_rows_;  // GUI thread, one per found-list row
    QTreeWidget* tree_;
    QTableWidget* devices_;
    QTableWidget* found_;
    QComboBox* kind_;
    QPushButton* search_button_;
    QPushButton* add_button_;
    QPushButton* new_device_;
    QPushButton* modify_ip_;
    QLabel* status_;
};

}  // namespace devdlg
