/*
 * Drives the device manager window: an area tree on the left, a device or channel list at the
 * upper right and the found devices of a LAN search below. Selecting a tree item fills the upper
 * list, and list_mode_ says whether it holds devices (0) or channels (1), which editing and
 * deleting depend on. Actions return -1 when nothing was done or a dialog was cancelled, kTextOk,
 * or the refusal text that Refused has shown. The usual path is a check of the right, a dialog, a
 * DeviceForm call that changes database and manager, and a rebuild of tree and list.
 */
#include "dlg_server.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>
#include <set>

#include "area_dlg.h"
#include "balloon_msg.h"
#include "channel_info_dlg.h"
#include "column_titles.h"
#include "language_text.h"
#include "modify_ip_dlg.h"
#include "multi_tree.h"
#include "shell_util.h"
#include "my_menu.h"
#include "server_info_dlg.h"
#include "system_config.h"
#include "type_texts.h"
#include "ui/ui_message_box.h"
#include "ui/ui_text.h"

namespace devdlg {
namespace {

using ui::Q;

constexpr int kIdRole = Qt::UserRole;

// The id sits on every cell of the row, and RowId reads it back from column 0, so the visible
// texts can change without losing the record.
void FillTable(QTableWidget* t, int row, const std::vector<QString>& texts, int id) {
    for (size_t c = 0; c < texts.size(); ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setData(kIdRole, id);
        t->setItem(row, int(c), item);
    }
}

void SetColumns(QTableWidget* t, const std::vector<std::pair<int, int>>& columns) {
    t->setRowCount(0);
    t->setColumnCount(int(columns.size()));
    QStringList titles;
    for (auto [text, width] : columns) titles << (text ? Text(text) : QString());
    t->setHorizontalHeaderLabels(titles);
    for (size_t c = 0; c < columns.size(); ++c) t->setColumnWidth(int(c), columns[c].second);
    WidenColumnsToTitles(t->horizontalHeader());
}

// 0 means no current row; callers rely on real ids not being 0.
int RowId(QTableWidget* t) {
    const int row = t->currentRow();
    if (row < 0 || !t->item(row, 0)) return 0;
    return t->item(row, 0)->data(kIdRole).toInt();
}

}  // namespace

// The kind picks the table: a device, an area, or another value for a click beside the items,
// which offers adding an area alone.
base::MenuTable AreaTreeMenu(int kind, int id, int selected) {
    base::MenuTable menu{110, 20, {}};
    if (kind == kItemDevice) {
        menu.entries = {{kCmdDeleteDevices, 37}, {kCmdEditDevice, 41}, {kCmdMoveDevices, 2107}};
        // Editing works on the first selected item, so the entry goes when two or more are
        // selected; begin() + 1 relies on it being second in the list above.
        if (selected >= 2) menu.entries.erase(menu.entries.begin() + 1);
    } else if (kind == kItemArea) {
        menu.entries = {{kCmdAddArea, 34},
                        {kCmdAddDevice, 39},
                        {kCmdDeleteArea, 36, id == kRootAreaId},
                        {kCmdRenameArea, 160}};
    } else {
        menu.entries = {{kCmdAddArea, 34}};
    }
    return menu;
}

base::MenuTable FoundListMenu(bool network_dialog) {
    // Without a network dialog its entry is grey with the tip saying so (Modify
    // IP changes the address of one ticked device too).
    return {110,
            20,
            {{kCmdModifyFound, 1220, !network_dialog, false, network_dialog ? 0 : 2070},
             {kCmdAddFound, 529}}};
}

CDlgServer::CDlgServer(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr,
                       SearchBackend& backend, uint32_t user_right)
    : ui::Window(parent),
      db_(db),
      mgr_(mgr),
      search_(backend, *this),
      form_(db, mgr, user_right),
      tree_model_(db),
      tree_(new CMultiTree),
      devices_(new QTableWidget),
      channels_(new QTableWidget),
      found_(new QTableView),
      kind_(new QComboBox),
      search_button_(new QPushButton(Text(532))),
      add_button_(new QPushButton(Text(529))),
      new_device_(new QPushButton(Text(1219))),
      new_p2p_(new QPushButton(Text(1025))),
      delete_button_(new QPushButton(Text(531))),
      modify_button_(new QPushButton(Text(530))),
      modify_ip_(new QPushButton(Text(1220))),
      status_(new QLabel) {
    set_text(GetXmlString(488));
    AddControls();
    SetUpLists();
    SetUpAreaTree();
    Connect();
    SetDefaultHooks();
    // The hooks and the tree's model are in place before BuildAreaTree expands and selects items,
    // and ShowArea then fills the device list for the root, since no item is selected yet.
    BuildAreaTree();
    ShowArea(kRootAreaId);
    widget()->resize(760, 560);
}

void CDlgServer::AddControls() {
    tree_->header()->hide();
    const std::pair<int, QWidget*> controls[] = {
        {kIdAreaTree, tree_},        {kIdDeviceList, devices_},   {kIdChannelList, channels_},
        {kIdFoundList, found_},      {kIdSearchKind, kind_},      {kIdSearch, search_button_},
        {kIdAddFound, add_button_},  {kIdAdd, new_device_},       {kIdAddP2P, new_p2p_},
        {kIdDelete, delete_button_}, {kIdModify, modify_button_}, {kIdModifyIp, modify_ip_},
        {kIdStatus, status_},
    };
    for (auto [id, control] : controls) add_item(id, control);
    // The item data is the kind number that StartSearch and SetFoundColumns work with. Adding the
    // first item already changes the current index, but Connect has not run yet, so SetUpLists
    // sets the columns for kind 0 itself.
    for (auto [name, kind] : {std::pair<const char*, int>{"ZEZO", 0}, {"ONVIF", 1}, {"VYR", 2}})
        kind_->addItem(name, kind);
}

void CDlgServer::SetUpLists() {
    SetColumns(devices_, {{537, 150}, {555, 120}, {558, 60}, {48, 70}, {455, 80}});
    SetColumns(channels_, {{70, 0}, {446, 70}, {452, 120}, {466, 80}, {477, 120}});
    channels_->hide();
    for (QTableView* t : std::initializer_list<QTableView*>{devices_, channels_, found_}) {
        t->verticalHeader()->hide();
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->horizontalHeader()->setStretchLastSection(true);
        t->setWordWrap(false);
    }
    // The view shows the sorting proxy, so its row numbers are not positions in found_model_; each
    // use maps through mapToSource first.
    found_sorted_.setSourceModel(&found_model_);
    found_->setModel(&found_sorted_);
    // A header click sorts by its column (the model starts each ascending).
    found_->setSortingEnabled(true);
    found_->sortByColumn(3, Qt::AscendingOrder);
    SetFoundColumns(0);
}

void CDlgServer::SetUpAreaTree() {
    tree_model_.kind_icon = [this](int kind) {
        // The kind is seen at a glance (the skin's image list is not shipped).
        return tree_->style()->standardIcon(kind == kItemArea ? QStyle::SP_DirIcon
                                                              : QStyle::SP_ComputerIcon);
    };
    tree_->setModel(&tree_model_);
    // Deselecting does not touch the lists, so the last shown area or device stays visible when
    // the selection is cleared.
    tree_->onSelChanged = [this](const QModelIndex& item, bool selecting) {
        if (selecting) ShowItem(item);
    };
    tree_->onNotify = [this](int code, const QModelIndex& item, const QPoint& point) {
        if (code == NM_RCLICK) OpenTreeMenu(item, tree_->viewport()->mapToGlobal(point));
    };
}

void CDlgServer::Connect() {
    found_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each control is also the context object, so its connection ends with the control.
    QObject::connect(found_, &QWidget::customContextMenuRequested, found_, [this](const QPoint& p) {
        // A click beside the rows opens no menu, as its commands act on the current row.
        if (found_->indexAt(p).isValid()) OpenFoundMenu(found_->viewport()->mapToGlobal(p));
    });
    QObject::connect(found_, &QAbstractItemView::doubleClicked, found_,
                     [this](const QModelIndex&) { AddSelectedFound(); });
    for (QTableWidget* t : {devices_, channels_})
        QObject::connect(t, &QTableWidget::cellDoubleClicked, t,
                         [this](int, int) { ModifySelected(); });
    QObject::connect(kind_, &QComboBox::currentIndexChanged, kind_,
                     [this](int) { SetFoundColumns(kind_->currentData().toInt()); });
    const std::pair<QPushButton*, std::function<void()>> buttons[] = {
        {search_button_, [this] { StartSearch(); }},
        {add_button_, [this] { AddTickedFound(); }},
        {new_device_, [this] { AddDeviceByHand(); }},
        {new_p2p_, [this] { AddP2PDevice(); }},
        {delete_button_, [this] { DeleteSelectedRow(); }},
        {modify_button_, [this] { ModifySelected(); }},
        {modify_ip_, [this] { ModifyAddresses(); }},
    };
    for (const auto& [button, run] : buttons)
        QObject::connect(button, &QPushButton::clicked, button, run);
    // The message's arguments are ignored; TakeReplies fetches what has come in.
    on(WM_LAN_SEARCH_REPLIES, [this](uintptr_t, intptr_t) -> intptr_t {
        TakeReplies();
        return 0;
    });
}

// The actions reach sending, modal dialogs, questions and tips through these function members, so
// one can be swapped without touching the actions.
void CDlgServer::SetDefaultHooks() {
    send_info = SendSetInfo;
    // Callers see true for OK alone; closing or cancelling counts as no.
    run_dialog = [](ui::Dialog& dlg) { return dlg.do_modal() == ui::IDOK; };
    ask = [this](const std::string& text, const std::string& caption, unsigned type) {
        return ui::message_box(this, text, caption, type);
    };
    tip = [this](int text, QWidget* at) {
        ShowBalloonMsg(GetXmlString(16), GetXmlString(text), at, widget(), 2);
    };
}

CDlgServer::~CDlgServer() {
    search_.Close();
    // Sends under way end first (each at most its request's time-out).
    own_runner_.reset();
    // The models are held by value in this object, so the views let go of them before they are
    // destroyed.
    tree_->setModel(nullptr);
    found_->setModel(nullptr);
}

void CDlgServer::Close() {
    search_.Close();
    widget()->close();
}

// The model reset inside Reload drops the selection and invalidates the indexes, so the selection
// is carried over as pairs of kind and id. A device and an area may share an id, which is why the
// kind is part of the key. Items no longer found are left out.
void CDlgServer::BuildAreaTree() {
    std::set<std::pair<int, int>> selected;
    for (const QModelIndex& i : tree_->VisibleItems())
        if (tree_->IsSelected(i))
            selected.emplace(AreaTreeModel::KindOf(i), AreaTreeModel::IdOf(i));
    tree_model_.Reload();
    tree_->expandAll();
    for (const auto& [kind, id] : selected)
        if (const QModelIndex i = tree_model_.Find(kind, id); i.isValid())
            tree_->selectionModel()->select(i, QItemSelectionModel::Select);
}

void CDlgServer::SelectOnly(const QModelIndex& item) {
    tree_->SelectAll(false);
    if (item.isValid()) tree_->SetItemStateEx(item, true);
}

QModelIndex CDlgServer::FirstSelected() const { return tree_->GetFirstSelectedItem(); }

std::vector<int> CDlgServer::SelectedDevices() const {
    std::vector<QModelIndex> selected;
    tree_->GetSelectedList(selected);
    std::vector<int> ids;
    for (const QModelIndex& item : selected)
        if (AreaTreeModel::KindOf(item) == kItemDevice) ids.push_back(AreaTreeModel::IdOf(item));
    return ids;
}

// Where new records go: the first selected area, or the root area when nothing is selected. A
// selected device gives 0, which callers take as no target and return -1.
int CDlgServer::TargetArea() const {
    const QModelIndex item = FirstSelected();
    if (!item.isValid()) return kRootAreaId;
    return AreaTreeModel::KindOf(item) == kItemArea ? AreaTreeModel::IdOf(item) : 0;
}

QModelIndex CDlgServer::FindDeviceItem(int dev_id) const {
    return tree_model_.Find(kItemDevice, dev_id);
}

QModelIndex CDlgServer::FindAreaItem(int area_id) const {
    return tree_model_.Find(kItemArea, area_id);
}

void CDlgServer::ShowItem(const QModelIndex& item) {
    if (!item.isValid()) return;
    if (AreaTreeModel::KindOf(item) == kItemDevice)
        ShowDevice(AreaTreeModel::IdOf(item));
    else
        ShowArea(AreaTreeModel::IdOf(item));
}

void CDlgServer::ShowArea(int area_id) {
    // area_id_ is kept so that the list can be shown again after a row was deleted; a failed read
    // leaves the list empty.
    area_id_ = area_id;
    list_mode_ = 0;
    channels_->hide();
    devices_->show();
    devices_->setRowCount(0);
    std::vector<DeviceData> devices;
    if (!db_.GetDeviceOfArea(area_id, devices)) return;
    for (const DeviceData& d : devices) {
        const int row = devices_->rowCount();
        devices_->insertRow(row);
        const QString protocol = d.ProtocolType >= 0 && d.ProtocolType < kProtocolCount
                                     ? kProtocolNames[d.ProtocolType]
                                     : QString::number(d.ProtocolType);
        FillTable(devices_, row,
                  {Q(d.ServerName), Q(d.IsP2PDevice ? d.HostName : d.DevIP),
                   QString::number(d.DevPort), QString::number(d.ChannelNum), protocol},
                  d.DevID);
    }
}

void CDlgServer::ShowDevice(int dev_id) {
    // shown_device_ lets EditDevice tell whether the channel list on screen belongs to the device
    // just edited.
    shown_device_ = dev_id;
    list_mode_ = 1;
    devices_->hide();
    channels_->show();
    channels_->setRowCount(0);
    std::vector<ChannelData> channels;
    if (!db_.GetChannelOfDevice(dev_id, channels)) return;
    for (const ChannelData& c : channels) {
        const int row = channels_->rowCount();
        channels_->insertRow(row);
        // Types 0 to 2 map to texts 467 to 469, so type 1 gives 468; 0 here means there is no text
        // and the number is shown instead.
        const int protocol = c.ProtocolType >= 0 && c.ProtocolType <= 2 ? 467 + c.ProtocolType : 0;
        const int stream = c.StreamType == 0 ? 470 : c.StreamType == 1 ? 471 : 767;
        FillTable(channels_, row,
                  {QString::number(c.ChannelID), QString::number(c.ChNo), Q(c.ChName),
                   protocol ? Text(protocol) : QString::number(c.ProtocolType), Text(stream)},
                  c.ChannelID);
    }
}

void CDlgServer::SetFoundColumns(int kind) {
    found_model_.SetKind(kind);
    const std::vector<int> widths = found_model_.ColumnWidths();
    for (size_t c = 0; c < widths.size(); ++c) found_->setColumnWidth(int(c), widths[c]);
    WidenColumnsToTitles(found_->horizontalHeader());
}

bool CDlgServer::StartSearch() {
    found_model_.Clear();
    const bool started = search_.Start(kind_->currentData().toInt(), 0);
    // While a search runs its button and the kind list stay disabled; TakeReplies enables them
    // again at the end. A search that did not start leaves them usable.
    search_button_->setEnabled(!started);
    kind_->setEnabled(!started);
    status_->setText(Text(1030));
    return started;
}

// Walks the proxy from top to bottom, so the result follows the order on screen, and a batch is
// handed on in that order.
std::vector<FoundDevice> CDlgServer::TickedFound() const {
    std::vector<FoundDevice> ticked;
    for (int row = 0; row < found_sorted_.rowCount(); ++row) {
        const int source = found_sorted_.mapToSource(found_sorted_.index(row, 0)).row();
        if (found_model_.IsTicked(source)) ticked.push_back(found_model_.rows()[size_t(source)]);
    }
    return ticked;
}

void CDlgServer::SortFoundBy(int column) {
    // A second call on the ascending column turns it to descending; another column starts
    // ascending, as does one that is descending now.
    const bool flip = column == sort_column() && sort_ascending();
    found_->sortByColumn(column, flip ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int CDlgServer::sort_column() const { return found_sorted_.sortColumn(); }

bool CDlgServer::sort_ascending() const { return found_sorted_.sortOrder() == Qt::AscendingOrder; }

void CDlgServer::TakeReplies() {
    bool ended = false;
    std::vector<FoundDevice> replies = search_.TakeReplies(&ended);
    if (!replies.empty()) {
        // Replies are added before the end is looked at, so a last batch arriving together with
        // the end is in the final count.
        found_model_.Append(std::move(replies));
        status_->setText(Q(CountText(1030, found_model_.rows().size())));
    }
    if (ended) {
        status_->setText(Q(CountText(1031, found_model_.rows().size())));
        search_button_->setEnabled(true);
        kind_->setEnabled(true);
    }
}

// Shows the text and returns it, so callers can refuse in one return statement.
int CDlgServer::Refused(int text) {
    if (ask) ask(GetXmlString(text), GetXmlString(16), ui::MB_OK | ui::MB_ICONWARNING);
    return text;
}

std::string CDlgServer::AreaName(int area_id) {
    AreaData area;
    return db_.GetAreaDataFromID(area_id, area) ? area.AreaName : std::string();
}

void CDlgServer::DeviceAdded(const DeviceData& device) {
    BuildAreaTree();
    ShowArea(device.AreaID);
}

int CDlgServer::AddDeviceByHand() { return AddInTargetArea(false); }

int CDlgServer::AddP2PDevice() { return AddInTargetArea(true); }

// The order of tests decides what the operator sees: a device as target ends silently, a missing
// area or right is reported, and no dialog opens in those cases. DeviceForm::AddDevice makes no
// test of the right itself, so the one here has to stay ahead of it.
int CDlgServer::AddInTargetArea(bool p2p) {
    const int area_id = TargetArea();
    AreaData area;
    if (area_id == 0) return -1;
    if (!db_.GetAreaDataFromID(area_id, area)) return Refused(kTextNoArea);
    if (!form_.MayManage()) return Refused(kTextNoRight);
    if (p2p) {
        CP2PDeviceInfo dlg(this, area_id, area.AreaName);
        return AddThroughDialog(dlg);
    }
    const CSystemConfig& config = AppConfig();
    CServerInfoDlg dlg(
        this,
        CheckingAddresses(ServerInfoForm::ForAdd(area_id, false, config.DeviceDefaultLoginUsername,
                                                 config.DeviceDefaultLoginPassword)),
        area.AreaName);
    return AddThroughDialog(dlg);
}

ServerInfoForm CDlgServer::CheckingAddresses(ServerInfoForm form) {
    // The callback captures this window, so the form has to end before it; here the form goes into
    // dialogs on the stack of a running action.
    form.address_taken = [this](const std::string& address, int port, int dev_id) {
        return form_.AddressTaken(address, port, dev_id);
    };
    return form;
}

int CDlgServer::AddThroughDialog(CServerInfoDlg& dlg) {
    if (!run_dialog || !run_dialog(dlg)) return -1;
    // A copy, because AddDevice rewrites the name in place and DeviceAdded needs the resulting
    // record.
    DeviceData device = dlg.device();
    if (const int text = form_.AddDevice(device)) return Refused(text);
    DeviceAdded(device);
    return kTextOk;
}

int CDlgServer::AddFoundThroughDialog(const FoundDevice& found, int area_id) {
    const CSystemConfig& config = AppConfig();
    CServerInfoDlg dlg(
        this,
        CheckingAddresses(ServerInfoForm::ForFound(
            found, area_id, config.DeviceDefaultLoginUsername, config.DeviceDefaultLoginPassword)),
        AreaName(area_id));
    return AddThroughDialog(dlg);
}

int CDlgServer::AddTickedFound() {
    // Cleared before the first return, so results of an earlier batch do not linger.
    batch_results_.clear();
    const std::vector<FoundDevice> ticked = TickedFound();
    if (ticked.empty()) {
        if (tip) tip(1217, found_);
        return -1;
    }
    const int area_id = TargetArea();
    if (area_id == 0) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    // One ticked device gets the full dialog filled from its reply. For several, the dialog
    // supplies just the shared log-in and protocol, while name, address, port and channel count
    // come from each reply.
    if (ticked.size() == 1) return AddFoundThroughDialog(ticked[0], area_id);

    const CSystemConfig& config = AppConfig();
    CServerInfoDlg dlg(this,
                       ServerInfoForm::ForAdd(area_id, true, config.DeviceDefaultLoginUsername,
                                              config.DeviceDefaultLoginPassword),
                       AreaName(area_id));
    if (!run_dialog || !run_dialog(dlg)) return -1;
    const DeviceData& common = dlg.device();
    batch_results_ = form_.AddFoundDevices(ticked, area_id, common.LoginName, common.LoginPsw,
                                           common.ProtocolType);
    // The views are rebuilt before refusals are looked at, because the accepted devices are
    // already stored.
    BuildAreaTree();
    ShowArea(area_id);
    // Each device runs the checks of one added by hand; the first refusal is
    // shown (the others were added).
    for (int text : batch_results_)
        if (text != kTextOk) return Refused(text);
    return kTextOk;
}

// Works on the current row and ignores the ticks, unlike AddTickedFound.
int CDlgServer::AddSelectedFound() {
    const QModelIndex current = found_sorted_.mapToSource(found_->currentIndex());
    if (!current.isValid()) return -1;
    const int area_id = TargetArea();
    if (area_id == 0) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    return AddFoundThroughDialog(found_model_.rows()[size_t(current.row())], area_id);
}

// Gathers the input first, then hands the sending to the runner. kTextOk says that the change was
// started, not that it worked; the outcome arrives in the second callback and in last_change_.
// changing_ keeps another run from starting until that callback has run.
int CDlgServer::ModifyAddresses() {
    if (changing_) return -1;
    // Shared and const because both callbacks read it after this function may have returned.
    auto ticked = std::make_shared<const std::vector<FoundDevice>>(TickedFound());
    if (ticked->empty()) {
        if (tip) tip(1218, found_);
        return -1;
    }
    if (!form_.MayChangeAddresses()) return Refused(kTextNoRight);
    const CSystemConfig& config = AppConfig();
    // One ticked device offers its own address as the start; several, or one without an address,
    // get the address NextAddress derives from this computer's IPv4 address.
    const std::string start = ticked->size() == 1 && !(*ticked)[0].address.empty()
                                  ? (*ticked)[0].address
                                  : NextAddress(GetLocalIPv4());
    // The devices are asked with what the operator types: no password is offered.
    CBatchModifyIPDlg dlg(this, start, config.DeviceDefaultLoginUsername, std::string());
    if (!run_dialog || !run_dialog(dlg)) return -1;
    struct Job {
        std::string start, user, password;
        AddressChangeReport report;
        // The password bytes are overwritten when the last callback holding the job lets go of it.
        ~Job() { explicit_bzero(password.data(), password.size()); }
    };
    auto job = std::make_shared<Job>();
    job->start = dlg.start();
    job->user = dlg.user();
    job->password = dlg.password();
    dlg.set_item_text(kBoxPassword, "");
    last_change_ = {};
    changing_ = true;
    modify_ip_->setEnabled(false);
    const QString before = status_->text();
    status_->setText(Text(kTextSetInfoSending));
    // A runner set from outside is used as it is; otherwise the window makes its own once and
    // keeps it for later calls.
    if (!runner) {
        if (!own_runner_)
            own_runner_ =
                std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
        runner = own_runner_.get();
    }
    // The work callback gets its own copy of the send function and touches no member of the
    // window.
    SetInfoSender send = send_info;
    runner->Run(
        [job, ticked, send] {
            job->report = ChangeAddresses(*ticked, job->start, job->user, job->password, send);
        },
        alive_.guard([job, ticked, before](CDlgServer& d) {
            // Undoes what was set before the run: the flag, the button and the status text.
            d.changing_ = false;
            d.modify_ip_->setEnabled(true);
            d.status_->setText(before);
            d.last_change_ = job->report;
            // Every device's own answer, one line each.
            if (d.ask)
                d.ask(GetXmlString(kTextSetInfoAnswers) + "\n" + AnswerLines(*ticked, job->report),
                      GetXmlString(16),
                      ui::MB_OK |
                          (job->report.failed || job->report.unassigned ? ui::MB_ICONWARNING
                                                                        : ui::MB_ICONINFORMATION));
        }));
    return kTextOk;
}

int CDlgServer::ModifySelectedFound() {
    const QModelIndex current = found_sorted_.mapToSource(found_->currentIndex());
    if (!current.isValid() || !make_network_dialog) return -1;
    const FoundDevice& found = found_model_.rows()[size_t(current.row())];
    // The settings are built from the device's reply record, so a found row without one cannot be
    // edited.
    if (!found.record) return -1;
    if (!form_.MayChangeAddresses()) return Refused(kTextNoRight);
    // The log-in is typed in the dialog; none is offered for the password.
    _NET_CU_SET_DEV_INFO info =
        SetInfoOf(*found.record, AppConfig().DeviceDefaultLoginUsername, std::string());
    std::unique_ptr<ui::Dialog> dlg = make_network_dialog(info, this);
    // The local settings are wiped even when no dialog came back, so the dialog must not refer to
    // this object later.
    explicit_bzero(&info, sizeof info);
    if (!dlg || !run_dialog || !run_dialog(*dlg)) return -1;
    return kTextOk;
}

int CDlgServer::ModifySelected() {
    // The mode picks the list, and the id means a channel in mode 1 and a device in mode 0.
    const int id = RowId(list_mode_ == 1 ? channels_ : devices_);
    if (id == 0) return -1;
    return list_mode_ == 1 ? EditChannel(id) : EditDevice(id);
}

int CDlgServer::EditDevice(int dev_id) {
    DeviceData device;
    if (!db_.GetDeviceDataFromID(dev_id, device) || device.DevID != dev_id) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    CServerInfoDlg dlg(
        this, CheckingAddresses(ServerInfoForm::ForEdit(device, form_.LoginRefused(dev_id))),
        AreaName(device.AreaID));
    if (!run_dialog || !run_dialog(dlg)) return -1;
    DeviceData edited = dlg.device();
    if (const int text = form_.EditDevice(edited)) return Refused(text);
    BuildAreaTree();
    if (list_mode_ == 1 && shown_device_ == dev_id)
        ShowDevice(dev_id);
    else
        ShowArea(edited.AreaID);
    return kTextOk;
}

int CDlgServer::EditChannel(int channel_id) {
    if (!form_.MayManage()) return Refused(kTextNoRight);
    ChannelData channel;
    // Read beforehand for its DevID, which picks the channel list to show afterwards;
    // EditStoredChannel reads and writes its own copy.
    if (!db_.GetChannelDataFromID(channel_id, channel)) return -1;
    const bool done = EditStoredChannel(db_, channel_id, [this](CChannelInfoDlg& dlg) {
        return run_dialog && run_dialog(dlg) ? ui::IDOK : ui::IDCANCEL;
    });
    if (!done) return -1;
    // The row is written by now, and ChannelEdited brings the manager's record into line with it.
    if (const int text = form_.ChannelEdited(channel_id)) return Refused(text);
    ShowDevice(channel.DevID);
    return kTextOk;
}

int CDlgServer::DeleteSelectedRow() {
    // Channel rows cannot be deleted, so this does nothing while the channel list is shown.
    if (list_mode_ != 0) return -1;
    const int dev_id = RowId(devices_);
    if (dev_id == 0) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    // A device whose log-in never started is deleted without a question.
    if (form_.DeleteNeedsQuestion(dev_id) &&
        ask(GetXmlString(32), GetXmlString(16), ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return -1;
    if (const int text = form_.DeleteDevice(dev_id)) return Refused(text);
    BuildAreaTree();
    ShowArea(area_id_);
    return kTextOk;
}

int CDlgServer::DeleteSelectedDevices() {
    const std::vector<int> ids = SelectedDevices();
    if (ids.empty()) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    int result = kTextOk;
    for (int id : ids) {
        const int text = form_.DeleteDevice(id);
        // The first refusal is kept and shown once after the loop; the other devices are still
        // tried.
        if (text != kTextOk && result == kTextOk) result = text;
    }
    BuildAreaTree();
    return result == kTextOk ? kTextOk : Refused(result);
}

int CDlgServer::AddArea() {
    const int parent = TargetArea();
    if (parent == 0) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    CAreaAddDlg dlg(this, AreaForm::ForAdd(parent), AreaName(parent));
    if (!run_dialog || !run_dialog(dlg)) return -1;
    AreaData area = dlg.area();
    area.ParentAreaID = parent;
    if (const int text = form_.AddArea(area)) return Refused(text);
    BuildAreaTree();
    return kTextOk;
}

int CDlgServer::RenameArea() {
    const QModelIndex item = FirstSelected();
    if (!item.isValid() || AreaTreeModel::KindOf(item) != kItemArea) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    AreaData area;
    area.AreaName = item.data().toString().toStdString();
    area.AreaID = AreaTreeModel::IdOf(item);
    // The record is built from the tree item; 0 stands for the root area having no parent.
    area.ParentAreaID = item.parent().isValid() ? AreaTreeModel::IdOf(item.parent()) : 0;
    CAreaAddDlg dlg(this, AreaForm::ForRename(area), AreaName(area.ParentAreaID));
    if (!run_dialog || !run_dialog(dlg)) return -1;
    const AreaData renamed = dlg.area();
    if (const int text = form_.RenameArea(renamed)) return Refused(text);
    BuildAreaTree();
    return kTextOk;
}

int CDlgServer::DeleteArea() {
    const QModelIndex item = FirstSelected();
    if (!item.isValid() || AreaTreeModel::KindOf(item) != kItemArea) return -1;
    const int area_id = AreaTreeModel::IdOf(item);
    if (area_id == kRootAreaId) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    if (ask(GetXmlString(49), GetXmlString(16), ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return -1;
    // The area first, then its sub-areas depth first.
    std::vector<int32_t> ids{area_id};
    // The ids are gathered while the tree still holds the sub-areas; the manager needs them to
    // drop their devices, and the rebuild below makes item invalid.
    TreeForEachDescendant(item, [&](const QModelIndex& child) {
        if (AreaTreeModel::KindOf(child) == kItemArea) ids.push_back(AreaTreeModel::IdOf(child));
    });
    if (const int text = form_.DeleteArea(area_id, ids)) return Refused(text);
    BuildAreaTree();
    // The selected area is gone, so the selection and the list return to the root.
    SelectOnly(FindAreaItem(kRootAreaId));
    ShowArea(kRootAreaId);
    return kTextOk;
}

int CDlgServer::MoveSelectedDevices() {
    const std::vector<int> ids = SelectedDevices();
    if (ids.empty()) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    // The first selected device's own area is offered first.
    const int current = AreaTreeModel::IdOf(FindDeviceItem(ids[0]).parent());
    std::vector<AreaChoice> areas;
    for (const AreaTreeModel::Area& a : tree_model_.Areas())
        areas.push_back({a.name, a.depth, a.id});
    CAreaChooseDlg dlg(this, areas, current);
    if (!run_dialog || !run_dialog(dlg)) return -1;
    const int result = form_.MoveDevices(ids, dlg.chosen());
    BuildAreaTree();
    // BuildAreaTree selects the moved devices again; the selection is then put on the target area.
    SelectOnly(FindAreaItem(dlg.chosen()));
    ShowArea(dlg.chosen());
    return result == kTextOk ? kTextOk : Refused(result);
}

int CDlgServer::RunCommand(int command) {
    switch (command) {
        case kCmdAddArea:
            return AddArea();
        case kCmdAddDevice:
            return AddDeviceByHand();
        case kCmdDeleteArea:
            return DeleteArea();
        case kCmdDeleteDevices:
            return DeleteSelectedDevices();
        case kCmdRenameArea:
            return RenameArea();
        case kCmdAddFound:
            return AddSelectedFound();
        case kCmdModifyFound:
            return ModifySelectedFound();
        case kCmdMoveDevices:
            return MoveSelectedDevices();
        case kCmdEditDevice: {
            const QModelIndex item = FirstSelected();
            if (!item.isValid() || AreaTreeModel::KindOf(item) != kItemDevice) return -1;
            return EditDevice(AreaTreeModel::IdOf(item));
        }
        default:
            return -1;
    }
}

void CDlgServer::RunMenu(const base::MenuTable& table, QWidget* owner, const QPoint& global) {
    PopupMenuTable(table, GetXmlString, AppConfig().ProgramFolder + "Skin/", owner, global,
                   [this](int command) { RunCommand(command); });
}

void CDlgServer::OpenTreeMenu(const QModelIndex& item, const QPoint& global) {
    // -1 and 0 stand for a click beside the items; KindOf on an invalid index would give 0, which
    // means an area.
    const int kind = item.isValid() ? AreaTreeModel::KindOf(item) : -1;
    const int id = item.isValid() ? AreaTreeModel::IdOf(item) : 0;
    RunMenu(AreaTreeMenu(kind, id, tree_->GetSelectedCount()), tree_, global);
}

void CDlgServer::OpenFoundMenu(const QPoint& global) {
    RunMenu(FoundListMenu(bool(make_network_dialog)), found_, global);
}

std::string CDlgServer::status() const { return status_->text().toStdString(); }

void CDlgServer::on_size(int width, int height) {
    const int left = 200, gap = 8, top_h = (height - 3 * gap) / 2 - 32;
    tree_->setGeometry(gap, gap, left, height - 2 * gap);
    const int x = left + 2 * gap, w = width - x - gap;
    devices_->setGeometry(x, gap, w, top_h);
    // Both lists share one place, as just one of them is visible at a time.
    channels_->setGeometry(x, gap, w, top_h);
    int y = gap + top_h + 6;
    // Buttons are placed from the right edge leftwards, so the first in the list ends up
    // rightmost; each is at least 96 wide and grows with its text.
    int bx = x + w;
    for (QPushButton* b : {modify_button_, delete_button_, new_device_, new_p2p_}) {
        const int bw = std::max(96, b->sizeHint().width());
        bx -= bw;
        b->setGeometry(bx, y, bw, 26);
        bx -= 6;
    }
    y += 26 + gap + 6;
    kind_->setGeometry(x, y, 100, 26);
    search_button_->setGeometry(x + 108, y, 100, 26);
    add_button_->setGeometry(x + 216, y, 120, 26);
    modify_ip_->setGeometry(x + 344, y, std::max(60, w - 344), 26);
    y += 32;
    status_->setGeometry(x, height - gap - 22, w, 22);
    found_->setGeometry(x, y, w, height - gap - 26 - y);
}

}  // namespace devdlg
