// The device manager dialog: the area tree with its devices, the devices of
// the selected area (or the channels of the selected device), and the LAN
// search with its found list. Searching runs through LanSearch (replies
// posted, never sent); every change of the inventory runs through DeviceForm
// (rights first, the checks every device passes, the database before the
// tree, the lists and the device manager). The tree and the found list are
// views over models (area_tree_model, found_list_model).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "area_tree_model.h"
#include "base/alive.h"
#include "base/menu_table.h"
#include "device_form.h"
#include "found_list_model.h"
#include "lan_search.h"
#include "modify_address.h"
#include "request_runner.h"
#include "ui/ui_window.h"

class CMultiTree;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;
class QWidget;

namespace devdlg {

class CServerInfoDlg;

// Commands of the dialog's menus.
enum : int {
    kCmdAddArea = 32874,
    kCmdAddDevice = 32875,
    kCmdDeleteArea = 32876,
    kCmdDeleteDevices = 32877,
    kCmdRenameArea = 32894,
    kCmdModifyFound = 32915,
    kCmdAddFound = 32916,
    kCmdEditDevice = 32925,
    kCmdMoveDevices = 32961,
};

// Control ids.
enum : int {
    kIdAreaTree = 1004,
    kIdDeviceList = 1058,
    kIdFoundList = 1059,
    kIdChannelList = 1060,
    kIdSearchKind = 1032,
    kIdSearch = 1034,
    kIdAdd = 1035,
    kIdDelete = 1036,
    kIdModify = 1037,
    kIdAddP2P = 1038,
    kIdAddFound = 1039,
    kIdModifyIp = 1040,
    kIdStatus = 1819,
};

// The area tree's context menu for a right click on an item of that kind (-1:
// no item) and id, with `selected` items selected.
base::MenuTable AreaTreeMenu(int kind, int id, int selected);
// The found list's context menu (the network dialog's entry grey when the
// program has none).
base::MenuTable FoundListMenu(bool network_dialog = true);

class CDlgServer : public ui::Window {
public:
    CDlgServer(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr, SearchBackend& backend,
               uint32_t user_right);
    ~CDlgServer() override;

    // Reads the area tree again; the selection stays on the items that are
    // still there (quietly: the lists stay as they are).
    void BuildAreaTree();
    // Shows the devices of an area in the device list (list mode 0).
    void ShowArea(int area_id);
    // Shows the channels of a device in the channel list (list mode 1).
    void ShowDevice(int dev_id);
    int list_mode() const { return list_mode_; }
    bool StartSearch();

    // Results of the commands: kTextOk when done, -1 when cancelled or there
    // was nothing to act on, else the refusal's language text (also shown).
    //
    // Add (1035, 32875): the add device dialog for the target area.
    int AddDeviceByHand();
    // Add P2P device (1038): the P2P device dialog for the target area; the
    // device is stored, shown and logged in by its P2P id.
    int AddP2PDevice();
    // Add device (1039): one ticked row through the found-device dialog,
    // several through the batch dialog; none: a tip at the found list.
    int AddTickedFound();
    // 32916, double click on the found list: the selected row.
    int AddSelectedFound();
    // What the last batch add did per ticked row (kTextOk or the refusal).
    const std::vector<int>& batch_results() const { return batch_results_; }
    // Modify IP (1040): the ticked found devices get consecutive new addresses
    // from the batch dialog's start address, sent with the log-in typed there
    // (one device: its own address offered; no password offered); none
    // ticked: a tip. The sends run on the runner, each waiting for its
    // device; then every device's answer is told. kTextOk once they started.
    int ModifyAddresses();
    bool changing_addresses() const { return changing_; }
    const AddressChangeReport& last_change() const { return last_change_; }
    // 32915: the network dialog for the selected found row (its log-in
    // typed there, sent only to that device).
    int ModifySelectedFound();
    // Sends one set-information record and waits for the device's answer (the
    // library's in the program); runs on the runner's worker. Tests answer it.
    SetInfoSender send_info;
    // Where the sends run (the dialog's own worker unless set).
    config::RequestRunner* runner = nullptr;
    // Makes the network dialog of one found device; none: the entry is grey.
    std::function<std::unique_ptr<ui::Dialog>(const _NET_CU_SET_DEV_INFO&, ui::Window* parent)>
        make_network_dialog;
    // Modify (1037), double click on a list: the selected channel or device row.
    int ModifySelected();
    int EditDevice(int dev_id);
    int EditChannel(int channel_id);
    // Delete (1036): the selected device row, asking first while it logs in.
    int DeleteSelectedRow();
    // 32877: every selected device item of the tree, without a question.
    int DeleteSelectedDevices();
    int AddArea();
    int RenameArea();
    // 32876: the selected area with its sub-areas, after a question.
    int DeleteArea();
    // Moves the selected device items to the area chosen in a dialog.
    int MoveSelectedDevices();
    // Runs a command of the menus.
    int RunCommand(int command);
    // The found list's columns for a search kind (1: ONVIF's five, else
    // eight); the rows go.
    void SetFoundColumns(int kind);
    // A click on a found-list column header: that column, ascending, or the
    // other direction on the same column.
    void SortFoundBy(int column);
    int sort_column() const;
    bool sort_ascending() const;

    // The target area: the first selected tree item (the root when nothing is
    // selected); 0 when that is a device.
    int TargetArea() const;
    QModelIndex FindDeviceItem(int dev_id) const;
    QModelIndex FindAreaItem(int area_id) const;

    // Opens the area tree's context menu for an item (invalid: none) at a
    // screen point; the chosen entry runs its command.
    void OpenTreeMenu(const QModelIndex& item, const QPoint& global);
    void OpenFoundMenu(const QPoint& global);

    // Runs a dialog modally; true when it ended with OK. Tests answer it.
    std::function<bool(ui::Dialog&)> run_dialog;
    // Asks or tells the operator (the program's message box); returns the
    // button's id. Tests answer it.
    std::function<int(const std::string& text, const std::string& caption, unsigned type)> ask;
    // A tip (language text) at a control. Tests see it.
    std::function<void(int text, QWidget* at)> tip;
    // Ends the search and closes (the search thread is joined first).
    void Close();

    CMultiTree* area_tree() const { return tree_; }
    QTableWidget* device_list() const { return devices_; }
    QTableWidget* channel_list() const { return channels_; }
    // The found list's view (over the sort proxy) and its model.
    QTableView* found_list() const { return found_; }
    FoundListModel& found_model() { return found_model_; }
    QPushButton* search_button() const { return search_button_; }
    QComboBox* search_kind() const { return kind_; }
    std::string status() const;
    const std::vector<FoundDevice>& found() const { return found_model_.rows(); }

    void on_size(int width, int height) override;

private:
    // The steps of the constructor.
    void AddControls();
    void SetUpLists();
    void SetUpAreaTree();
    void Connect();
    void SetDefaultHooks();
    void TakeReplies();
    // The ticked found devices, in the order the list shows them.
    std::vector<FoundDevice> TickedFound() const;
    int AddFoundThroughDialog(const FoundDevice& found, int area_id);
    int AddInTargetArea(bool p2p);
    // Runs an add dialog, then stores, shows and logs in what it accepted.
    // The form with the refusal of an address and port another device has.
    ServerInfoForm CheckingAddresses(ServerInfoForm form);
    int AddThroughDialog(CServerInfoDlg& dlg);
    // The adding steps after a device was stored: the tree again, the device
    // list of its area.
    void DeviceAdded(const DeviceData& device);
    void SelectOnly(const QModelIndex& item);
    QModelIndex FirstSelected() const;
    std::vector<int> SelectedDevices() const;
    void ShowItem(const QModelIndex& item);
    void RunMenu(const base::MenuTable& table, QWidget* owner, const QPoint& global);
    int Refused(int text);
    std::string AreaName(int area_id);

    CDevDataAgent& db_;
    CDeviceObjMgr& mgr_;
    LanSearch search_;
    DeviceForm form_;
    // GUI thread, all of them.
    int area_id_ = 1;
    int shown_device_ = 0;
    int list_mode_ = 0;
    std::vector<int> batch_results_;
    AddressChangeReport last_change_;
    bool changing_ = false;
    std::unique_ptr<config::RequestRunner> own_runner_;
    base::Alive<CDlgServer> alive_{this};
    AreaTreeModel tree_model_;
    FoundListModel found_model_;
    FoundSortProxy found_sorted_;
    CMultiTree* tree_;
    QTableWidget* devices_;
    QTableWidget* channels_;
    QTableView* found_;
    QComboBox* kind_;
    QPushButton* search_button_;
    QPushButton* add_button_;
    QPushButton* new_device_;
    QPushButton* new_p2p_;
    QPushButton* delete_button_;
    QPushButton* modify_button_;
    QPushButton* modify_ip_;
    QLabel* status_;
};

}  // namespace devdlg
