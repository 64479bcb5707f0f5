#include "dlg_server.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <functional>

#include "area_dlg.h"
#include "balloon_msg.h"
#include "channel_info_dlg.h"
#include "language.h"
#include "modify_ip_dlg.h"
#include "multi_tree.h"
#include "shell_util.h"
#include "my_menu.h"
#include "server_info_dlg.h"
#include "system_config.h"
#include "type_texts.h"
#include "ui/ui_message_box.h"

namespace devdlg {
namespace {

QString Text(int id) { return QString::fromStdString(GetXmlString(id)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kIdRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

// Leading decimal digits of a piece (0 without any); no cut above 255.
uint32_t PieceValue(const std::string& piece) {
    uint32_t v = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') break;
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

uint32_t DottedValue(const std::string& text) {
    uint32_t pieces[4];
    size_t start = 0;
    int n = 0;
    for (; n < 3; ++n) {
        const size_t dot = text.find('.', start);
        if (dot == std::string::npos) break;
        pieces[n] = PieceValue(text.substr(start, dot - start));
        start = dot + 1;
    }
    // The rest after the last dot found serves for every remaining piece.
    const uint32_t rest = PieceValue(text.substr(start));
    for (; n < 4; ++n) pieces[n] = rest;
    return pieces[0] << 24 | pieces[1] << 16 | pieces[2] << 8 | pieces[3];
}

// The found list's column texts of a row, by column (column 0 is the box).
std::vector<std::string> FoundColumns(const FoundDevice& f, int kind) {
    const std::string type = GetDevTypeString(f.dev_type);
    const std::string port = std::to_string(f.port);
    if (kind == 1) return {"", f.name, type, f.address, port};
    if (f.protocol == 1) return {"", f.name, type, f.address, "", "", "", ""};
    return {"", f.name, type, f.address, f.mac, port, f.text1, f.text2};
}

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
}

int RowId(QTableWidget* t) {
    const int row = t->currentRow();
    if (row < 0 || !t->item(row, 0)) return 0;
    return t->item(row, 0)->data(kIdRole).toInt();
}

}  // namespace

std::string CountText(const std::string& templ, size_t count) {
    std::string out;
    for (char c : templ) {
        if (c == '0')
            out += std::to_string(count);
        else
            out += c;
    }
    return out;
}

int CompareDottedNumbers(const std::string& a, const std::string& b) {
    const uint32_t x = DottedValue(a), y = DottedValue(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

std::vector<DlgMenuEntry> AreaTreeMenu(int kind, int id, int selected) {
    if (kind == kItemDevice) {
        if (selected >= 2) return {{kCmdDeleteDevices, 37, false}, {kCmdMoveDevices, 2107, false}};
        return {{kCmdDeleteDevices, 37, false},
                {kCmdEditDevice, 41, false},
                {kCmdMoveDevices, 2107, false}};
    }
    if (kind == kItemArea)
        return {{kCmdAddArea, 34, false},
                {kCmdAddDevice, 39, false},
                {kCmdDeleteArea, 36, id == kRootAreaId},
                {kCmdRenameArea, 160, false}};
    return {{kCmdAddArea, 34, false}};
}

std::vector<DlgMenuEntry> FoundListMenu(bool network_dialog) {
    return {{kCmdModifyFound, 1220, !network_dialog}, {kCmdAddFound, 529, false}};
}

CDlgServer::CDlgServer(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr,
                       SearchBackend& backend, uint32_t user_right)
    : ui::Window(parent),
      db_(db),
      mgr_(mgr),
      search_(backend, *this),
      form_(db, mgr, user_right),
      tree_(new CMultiTree),
      devices_(new QTableWidget),
      channels_(new QTableWidget),
      found_(new QTableWidget),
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
    tree_->header()->hide();
    add_item(kIdAreaTree, tree_);
    add_item(kIdDeviceList, devices_);
    add_item(kIdChannelList, channels_);
    add_item(kIdFoundList, found_);
    add_item(kIdSearchKind, kind_);
    add_item(kIdSearch, search_button_);
    add_item(kIdAddFound, add_button_);
    add_item(kIdAdd, new_device_);
    add_item(kIdAddP2P, new_p2p_);
    add_item(kIdDelete, delete_button_);
    add_item(kIdModify, modify_button_);
    add_item(kIdModifyIp, modify_ip_);
    add_item(kIdStatus, status_);
    for (auto [name, kind] : {std::pair<const char*, int>{"ZEZO", 0}, {"ONVIF", 1}, {"VYR", 2}})
        kind_->addItem(name, kind);

    SetColumns(devices_, {{537, 150}, {555, 120}, {558, 60}, {48, 70}, {455, 80}});
    SetColumns(channels_, {{70, 0}, {446, 70}, {452, 120}, {466, 80}, {477, 120}});
    channels_->hide();
    for (QTableWidget* t : {devices_, channels_, found_}) {
        t->verticalHeader()->hide();
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->horizontalHeader()->setStretchLastSection(true);
        t->setWordWrap(false);
    }
    SetFoundColumns(0);

    tree_->onSelChanged = [this](QTreeWidgetItem* item, bool selecting) {
        if (selecting) ShowItem(item);
    };
    tree_->onNotify = [this](int code, QTreeWidgetItem* item, const QPoint& point) {
        if (code == NM_RCLICK) OpenTreeMenu(item, tree_->viewport()->mapToGlobal(point));
    };
    found_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(found_, &QWidget::customContextMenuRequested, found_, [this](const QPoint& p) {
        if (found_->itemAt(p)) OpenFoundMenu(found_->viewport()->mapToGlobal(p));
    });
    QObject::connect(found_, &QTableWidget::cellDoubleClicked, found_,
                     [this](int, int) { AddSelectedFound(); });
    QObject::connect(found_->horizontalHeader(), &QHeaderView::sectionClicked, found_,
                     [this](int column) { SortFoundBy(column); });
    for (QTableWidget* t : {devices_, channels_})
        QObject::connect(t, &QTableWidget::cellDoubleClicked, t,
                         [this](int, int) { ModifySelected(); });
    QObject::connect(kind_, &QComboBox::currentIndexChanged, kind_,
                     [this](int) { SetFoundColumns(kind_->currentData().toInt()); });
    QObject::connect(search_button_, &QPushButton::clicked, search_button_,
                     [this] { StartSearch(); });
    QObject::connect(add_button_, &QPushButton::clicked, add_button_, [this] { AddTickedFound(); });
    QObject::connect(new_device_, &QPushButton::clicked, new_device_,
                     [this] { AddDeviceByHand(); });
    QObject::connect(new_p2p_, &QPushButton::clicked, new_p2p_, [this] { AddP2PDevice(); });
    QObject::connect(delete_button_, &QPushButton::clicked, delete_button_,
                     [this] { DeleteSelectedRow(); });
    QObject::connect(modify_button_, &QPushButton::clicked, modify_button_,
                     [this] { ModifySelected(); });
    QObject::connect(modify_ip_, &QPushButton::clicked, modify_ip_, [this] { ModifyAddresses(); });
    send_info = SendSetInfo;
    alive_ = std::make_shared<CDlgServer*>(this);
    run_dialog = [](ui::Dialog& dlg) { return dlg.do_modal() == ui::IDOK; };
    ask = [this](const std::string& text, const std::string& caption, unsigned type) {
        return ui::message_box(this, text, caption, type);
    };
    tip = [this](int text, QWidget* at) {
        ShowBalloonMsg(GetXmlString(16), GetXmlString(text), at, widget(), 2);
    };
    on(WM_LAN_SEARCH_REPLIES, [this](uintptr_t, intptr_t) -> intptr_t {
        TakeReplies();
        return 0;
    });
    BuildAreaTree();
    ShowArea(kRootAreaId);
    widget()->resize(760, 560);
}

CDlgServer::~CDlgServer() {
    search_.Close();
    // Sends under way end first (each at most its request's time-out).
    own_runner_.reset();
}

void CDlgServer::Close() {
    search_.Close();
    widget()->close();
}

QTreeWidget* CDlgServer::area_tree() const { return tree_; }

QTreeWidgetItem* CDlgServer::NewItem(QTreeWidgetItem* parent, const std::string& name, int kind,
                                     int id) {
    auto* item = parent ? new QTreeWidgetItem(parent, {Q(name)}) : new QTreeWidgetItem(tree_);
    item->setText(0, Q(name));
    item->setData(0, kIdRole, id);
    item->setData(0, kKindRole, kind);
    // The kind is seen at a glance (the skin's image list is not shipped).
    item->setIcon(0, tree_->style()->standardIcon(kind == kItemArea ? QStyle::SP_DirIcon
                                                                    : QStyle::SP_ComputerIcon));
    return item;
}

void CDlgServer::BuildAreaTree() {
    tree_->clear();
    AreaData root;
    if (!db_.GetRootAreaData(root)) return;
    std::function<void(QTreeWidgetItem*, int, int)> fill = [&](QTreeWidgetItem* item, int area,
                                                               int depth) {
        std::vector<AreaData> children;
        if (depth < 64 && db_.GetChildArea(area, children))
            for (const AreaData& a : children) {
                if (a.AreaID == area) continue;
                fill(NewItem(item, a.AreaName, kItemArea, a.AreaID), a.AreaID, depth + 1);
            }
        std::vector<DeviceData> devices;
        if (db_.GetDeviceOfArea(area, devices))
            for (const DeviceData& d : devices) NewItem(item, d.ServerName, kItemDevice, d.DevID);
    };
    QTreeWidgetItem* top = NewItem(nullptr, root.AreaName, kItemArea, root.AreaID);
    fill(top, root.AreaID, 0);
    tree_->expandAll();
}

QTreeWidgetItem* CDlgServer::FirstSelected() const { return tree_->GetFirstSelectedItem(); }

int CDlgServer::TargetArea() const {
    QTreeWidgetItem* item = FirstSelected();
    if (!item) return kRootAreaId;
    return item->data(0, kKindRole).toInt() == kItemArea ? item->data(0, kIdRole).toInt() : 0;
}

QTreeWidgetItem* CDlgServer::FindDeviceItem(int dev_id) const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kKindRole).toInt() == kItemDevice &&
            (*it)->data(0, kIdRole).toInt() == dev_id)
            return *it;
    return nullptr;
}

QTreeWidgetItem* CDlgServer::FindAreaItem(int area_id) const {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kKindRole).toInt() == kItemArea &&
            (*it)->data(0, kIdRole).toInt() == area_id)
            return *it;
    return nullptr;
}

void CDlgServer::ShowItem(QTreeWidgetItem* item) {
    if (!item) return;
    if (item->data(0, kKindRole).toInt() == kItemDevice)
        ShowDevice(item->data(0, kIdRole).toInt());
    else
        ShowArea(item->data(0, kIdRole).toInt());
}

void CDlgServer::ShowArea(int area_id) {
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
        const int protocol = c.ProtocolType >= 0 && c.ProtocolType <= 2 ? 467 + c.ProtocolType : 0;
        const int stream = c.StreamType == 0 ? 470 : c.StreamType == 1 ? 471 : 767;
        FillTable(channels_, row,
                  {QString::number(c.ChannelID), QString::number(c.ChNo), Q(c.ChName),
                   protocol ? Text(protocol) : QString::number(c.ProtocolType), Text(stream)},
                  c.ChannelID);
    }
}

void CDlgServer::SetFoundColumns(int kind) {
    found_kind_ = kind;
    found_rows_.clear();
    if (kind == 1)
        SetColumns(found_, {{0, 28}, {537, 120}, {630, 70}, {555, 110}, {558, 80}});
    else
        SetColumns(found_, {{0, 28},
                            {537, 100},
                            {630, 70},
                            {555, 110},
                            {631, 120},
                            {558, 70},
                            {632, 70},
                            {818, 100}});
}

bool CDlgServer::StartSearch() {
    found_->setRowCount(0);
    found_rows_.clear();
    const bool started = search_.Start(kind_->currentData().toInt(), 0);
    search_button_->setEnabled(!started);
    kind_->setEnabled(!started);
    status_->setText(Text(1030));
    return started;
}

std::vector<int> CDlgServer::TickedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < found_->rowCount() && row < int(found_rows_.size()); ++row)
        if (found_->item(row, 0) && found_->item(row, 0)->checkState() == Qt::Checked)
            rows.push_back(row);
    return rows;
}

void CDlgServer::FillFoundRows(const std::vector<bool>& ticked) {
    found_->setRowCount(int(found_rows_.size()));
    for (int row = 0; row < int(found_rows_.size()); ++row) {
        const std::vector<std::string> texts = FoundColumns(found_rows_[size_t(row)], found_kind_);
        for (size_t c = 1; c < texts.size() && int(c) < found_->columnCount(); ++c)
            found_->setItem(row, int(c), new QTableWidgetItem(Q(texts[c])));
        auto* box = new QTableWidgetItem;
        box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        box->setCheckState(size_t(row) < ticked.size() && ticked[size_t(row)] ? Qt::Checked
                                                                              : Qt::Unchecked);
        found_->setItem(row, 0, box);
    }
}

void CDlgServer::SortFoundBy(int column) {
    if (column == sort_column_)
        sort_ascending_ = !sort_ascending_;
    else
        sort_ascending_ = true;
    sort_column_ = column;
    SortFound();
}

void CDlgServer::SortFound() {
    std::vector<bool> ticked(found_rows_.size(), false);
    for (int row : TickedRows()) ticked[size_t(row)] = true;
    std::vector<size_t> order(found_rows_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto text = [&](size_t i) {
        const std::vector<std::string> t = FoundColumns(found_rows_[i], found_kind_);
        return size_t(sort_column_) < t.size() ? t[size_t(sort_column_)] : std::string();
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = CompareDottedNumbers(text(a), text(b));
        return sort_ascending_ ? c < 0 : c > 0;
    });
    std::vector<FoundDevice> rows;
    std::vector<bool> marks;
    for (size_t i : order) {
        rows.push_back(std::move(found_rows_[i]));
        marks.push_back(ticked[i]);
    }
    found_rows_ = std::move(rows);
    FillFoundRows(marks);
}

void CDlgServer::TakeReplies() {
    bool ended = false;
    std::vector<FoundDevice> replies = search_.TakeReplies(&ended);
    if (!replies.empty()) {
        std::vector<bool> ticked(found_rows_.size(), false);
        for (int row : TickedRows()) ticked[size_t(row)] = true;
        for (FoundDevice& f : replies) found_rows_.push_back(std::move(f));
        ticked.resize(found_rows_.size(), false);
        FillFoundRows(ticked);
        SortFound();
        status_->setText(Q(CountText(GetXmlString(1030), found_rows_.size())));
    }
    if (ended) {
        status_->setText(Q(CountText(GetXmlString(1031), found_rows_.size())));
        search_button_->setEnabled(true);
        kind_->setEnabled(true);
    }
}

int CDlgServer::Refused(int text) {
    if (ask) ask(GetXmlString(text), GetXmlString(16), ui::MB_OK | ui::MB_ICONWARNING);
    return text;
}

std::string CDlgServer::AreaName(int area_id) {
    AreaData area;
    return db_.GetAreaDataFromID(area_id, area) ? area.AreaName : std::string();
}

void CDlgServer::DeviceAdded(const DeviceData& device) {
    if (QTreeWidgetItem* area = FindAreaItem(device.AreaID)) {
        NewItem(area, device.ServerName, kItemDevice, device.DevID);
        area->setExpanded(true);
    }
    ShowArea(device.AreaID);
}

int CDlgServer::AddDeviceByHand() { return AddInTargetArea(false); }

int CDlgServer::AddP2PDevice() { return AddInTargetArea(true); }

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
    CServerInfoDlg dlg(this,
                       ServerInfoForm::ForAdd(area_id, false, config.DeviceDefaultLoginUsername,
                                              config.DeviceDefaultLoginPassword),
                       area.AreaName);
    return AddThroughDialog(dlg);
}

int CDlgServer::AddThroughDialog(CServerInfoDlg& dlg) {
    if (!run_dialog || !run_dialog(dlg)) return -1;
    DeviceData device = dlg.device();
    if (const int text = form_.AddDevice(device)) return Refused(text);
    DeviceAdded(device);
    return kTextOk;
}

int CDlgServer::AddFoundThroughDialog(const FoundDevice& found, int area_id) {
    const CSystemConfig& config = AppConfig();
    CServerInfoDlg dlg(this,
                       ServerInfoForm::ForFound(found, area_id, config.DeviceDefaultLoginUsername,
                                                config.DeviceDefaultLoginPassword),
                       AreaName(area_id));
    return AddThroughDialog(dlg);
}

int CDlgServer::AddTickedFound() {
    batch_results_.clear();
    const std::vector<int> rows = TickedRows();
    if (rows.empty()) {
        if (tip) tip(1217, found_);
        return -1;
    }
    const int area_id = TargetArea();
    if (area_id == 0) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    if (rows.size() == 1) return AddFoundThroughDialog(found_rows_[size_t(rows[0])], area_id);

    const CSystemConfig& config = AppConfig();
    CServerInfoDlg dlg(this,
                       ServerInfoForm::ForAdd(area_id, true, config.DeviceDefaultLoginUsername,
                                              config.DeviceDefaultLoginPassword),
                       AreaName(area_id));
    if (!run_dialog || !run_dialog(dlg)) return -1;
    const DeviceData& common = dlg.device();
    std::vector<FoundDevice> ticked;
    for (int row : rows) ticked.push_back(found_rows_[size_t(row)]);
    batch_results_ = form_.AddFoundDevices(ticked, area_id, common.LoginName, common.LoginPsw,
                                           common.ProtocolType);
    BuildAreaTree();
    ShowArea(area_id);
    // Each device runs the checks of one added by hand; the first refusal is
    // shown (the others were added).
    for (int text : batch_results_)
        if (text != kTextOk) return Refused(text);
    return kTextOk;
}

int CDlgServer::AddSelectedFound() {
    const int row = found_->currentRow();
    if (row < 0 || row >= int(found_rows_.size())) return -1;
    const int area_id = TargetArea();
    if (area_id == 0) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    return AddFoundThroughDialog(found_rows_[size_t(row)], area_id);
}

int CDlgServer::ModifyAddresses() {
    if (changing_) return -1;
    const std::vector<int> rows = TickedRows();
    if (rows.empty()) {
        if (tip) tip(1218, found_);
        return -1;
    }
    if (!form_.MayChangeAddresses()) return Refused(kTextNoRight);
    const CSystemConfig& config = AppConfig();
    const std::string start = rows.size() == 1 && !found_rows_[size_t(rows[0])].address.empty()
                                  ? found_rows_[size_t(rows[0])].address
                                  : NextAddress(GetLocalIPv4());
    // The devices are asked with what the operator types: no password is offered.
    CBatchModifyIPDlg dlg(this, start, config.DeviceDefaultLoginUsername, std::string());
    if (!run_dialog || !run_dialog(dlg)) return -1;
    auto ticked = std::make_shared<std::vector<FoundDevice>>();
    for (int row : rows) ticked->push_back(found_rows_[size_t(row)]);
    struct Job {
        std::string start, user, password;
        AddressChangeReport report;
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
    if (!runner) {
        if (!own_runner_)
            own_runner_ =
                std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
        runner = own_runner_.get();
    }
    SetInfoSender send = send_info;
    std::weak_ptr<CDlgServer*> alive = alive_;
    runner->Run(
        [job, ticked, send] {
            job->report = ChangeAddresses(*ticked, job->start, job->user, job->password, send);
        },
        [job, ticked, alive, before] {
            auto self = alive.lock();
            if (!self) return;
            CDlgServer& d = **self;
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
        });
    return kTextOk;
}

int CDlgServer::ModifySelectedFound() {
    const int row = found_->currentRow();
    if (row < 0 || row >= int(found_rows_.size()) || !make_network_dialog) return -1;
    const FoundDevice& found = found_rows_[size_t(row)];
    if (!found.record) return -1;
    if (!form_.MayChangeAddresses()) return Refused(kTextNoRight);
    // The log-in is typed in the dialog; none is offered for the password.
    _NET_CU_SET_DEV_INFO info =
        SetInfoOf(*found.record, AppConfig().DeviceDefaultLoginUsername, std::string());
    std::unique_ptr<ui::Dialog> dlg = make_network_dialog(info, this);
    explicit_bzero(&info, sizeof info);
    if (!dlg || !run_dialog || !run_dialog(*dlg)) return -1;
    return kTextOk;
}

int CDlgServer::ModifySelected() {
    const int id = RowId(list_mode_ == 1 ? channels_ : devices_);
    if (id == 0) return -1;
    return list_mode_ == 1 ? EditChannel(id) : EditDevice(id);
}

int CDlgServer::EditDevice(int dev_id) {
    DeviceData device;
    if (!db_.GetDeviceDataFromID(dev_id, device) || device.DevID != dev_id) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    CServerInfoDlg dlg(this, ServerInfoForm::ForEdit(device), AreaName(device.AreaID));
    if (!run_dialog || !run_dialog(dlg)) return -1;
    DeviceData edited = dlg.device();
    if (const int text = form_.EditDevice(edited)) return Refused(text);
    if (QTreeWidgetItem* item = FindDeviceItem(dev_id)) item->setText(0, Q(edited.ServerName));
    if (list_mode_ == 1 && shown_device_ == dev_id)
        ShowDevice(dev_id);
    else
        ShowArea(edited.AreaID);
    return kTextOk;
}

int CDlgServer::EditChannel(int channel_id) {
    if (!form_.MayManage()) return Refused(kTextNoRight);
    ChannelData channel;
    if (!db_.GetChannelDataFromID(channel_id, channel)) return -1;
    const bool done = EditStoredChannel(db_, channel_id, [this](CChannelInfoDlg& dlg) {
        return run_dialog && run_dialog(dlg) ? ui::IDOK : ui::IDCANCEL;
    });
    if (!done) return -1;
    if (const int text = form_.ChannelEdited(channel_id)) return Refused(text);
    ShowDevice(channel.DevID);
    return kTextOk;
}

int CDlgServer::DeleteSelectedRow() {
    if (list_mode_ != 0) return -1;
    const int dev_id = RowId(devices_);
    if (dev_id == 0) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    if (form_.DeleteNeedsQuestion(dev_id) &&
        ask(GetXmlString(32), GetXmlString(16), ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return -1;
    if (const int text = form_.DeleteDevice(dev_id)) return Refused(text);
    delete FindDeviceItem(dev_id);
    ShowArea(area_id_);
    return kTextOk;
}

int CDlgServer::DeleteSelectedDevices() {
    std::vector<QTreeWidgetItem*> selected;
    tree_->GetSelectedList(selected);
    std::vector<int> ids;
    for (QTreeWidgetItem* item : selected)
        if (item->data(0, kKindRole).toInt() == kItemDevice)
            ids.push_back(item->data(0, kIdRole).toInt());
    if (ids.empty()) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    int result = kTextOk;
    for (int id : ids) {
        const int text = form_.DeleteDevice(id);
        if (text == kTextOk)
            delete FindDeviceItem(id);
        else if (result == kTextOk)
            result = text;
    }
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
    if (QTreeWidgetItem* item = FindAreaItem(parent)) {
        NewItem(item, area.AreaName, kItemArea, area.AreaID);
        item->setExpanded(true);
    }
    return kTextOk;
}

int CDlgServer::RenameArea() {
    QTreeWidgetItem* item = FirstSelected();
    if (!item || item->data(0, kKindRole).toInt() != kItemArea) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    AreaData area;
    area.AreaName = item->text(0).toStdString();
    area.AreaID = item->data(0, kIdRole).toInt();
    area.ParentAreaID = item->parent() ? item->parent()->data(0, kIdRole).toInt() : 0;
    CAreaAddDlg dlg(this, AreaForm::ForRename(area), AreaName(area.ParentAreaID));
    if (!run_dialog || !run_dialog(dlg)) return -1;
    const AreaData renamed = dlg.area();
    if (const int text = form_.RenameArea(renamed)) return Refused(text);
    item->setText(0, Q(renamed.AreaName));
    return kTextOk;
}

int CDlgServer::DeleteArea() {
    QTreeWidgetItem* item = FirstSelected();
    if (!item || item->data(0, kKindRole).toInt() != kItemArea) return -1;
    const int area_id = item->data(0, kIdRole).toInt();
    if (area_id == kRootAreaId) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    if (ask(GetXmlString(49), GetXmlString(16), ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK)
        return -1;
    // The area first, then its sub-areas depth first.
    std::vector<int32_t> ids{area_id};
    TreeForEachDescendant(item, [&](QTreeWidgetItem* child) {
        if (child->data(0, kKindRole).toInt() == kItemArea)
            ids.push_back(child->data(0, kIdRole).toInt());
    });
    if (const int text = form_.DeleteArea(area_id, ids)) return Refused(text);
    delete item;
    if (QTreeWidgetItem* root = FindAreaItem(kRootAreaId)) tree_->SetItemStateEx(root, true);
    ShowArea(kRootAreaId);
    return kTextOk;
}

int CDlgServer::MoveSelectedDevices() {
    std::vector<QTreeWidgetItem*> selected;
    tree_->GetSelectedList(selected);
    std::vector<int> ids;
    int current = 0;
    for (QTreeWidgetItem* item : selected)
        if (item->data(0, kKindRole).toInt() == kItemDevice) {
            ids.push_back(item->data(0, kIdRole).toInt());
            if (!current && item->parent()) current = item->parent()->data(0, kIdRole).toInt();
        }
    if (ids.empty()) return -1;
    if (!form_.MayManage()) return Refused(kTextNoRight);
    std::vector<AreaChoice> areas;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kKindRole).toInt() == kItemArea) {
            int depth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
            areas.push_back({(*it)->text(0).toStdString(), depth, (*it)->data(0, kIdRole).toInt()});
        }
    CAreaChooseDlg dlg(this, areas, current);
    if (!run_dialog || !run_dialog(dlg)) return -1;
    const int result = form_.MoveDevices(ids, dlg.chosen());
    BuildAreaTree();
    if (QTreeWidgetItem* area = FindAreaItem(dlg.chosen())) tree_->SetItemStateEx(area, true);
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
            QTreeWidgetItem* item = FirstSelected();
            if (!item || item->data(0, kKindRole).toInt() != kItemDevice) return -1;
            return EditDevice(item->data(0, kIdRole).toInt());
        }
        default:
            return -1;
    }
}

void CDlgServer::RunMenu(const std::vector<DlgMenuEntry>& entries, QWidget* owner,
                         const QPoint& global) {
    menu_texts_.clear();
    auto* menu = new CMyMenu(110, 20, AppConfig().ProgramFolder + "Skin/", owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const DlgMenuEntry& e : entries) {
        auto data = std::make_unique<MenuItemData>();
        data->text = GetXmlString(e.text);
        QAction* a = menu->AppendItem(e.command, data.get(), false, !e.grey);
        if (e.grey && e.command == kCmdModifyFound) a->setToolTip(Text(2070));
        menu_texts_.push_back(std::move(data));
    }
    menu->setToolTipsVisible(true);
    QObject::connect(menu, &QMenu::triggered, owner,
                     [this](QAction* a) { RunCommand(a->data().toInt()); });
    menu->popup(global);
}

void CDlgServer::OpenTreeMenu(QTreeWidgetItem* item, const QPoint& global) {
    const int kind = item ? item->data(0, kKindRole).toInt() : -1;
    const int id = item ? item->data(0, kIdRole).toInt() : 0;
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
    channels_->setGeometry(x, gap, w, top_h);
    int y = gap + top_h + 6;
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
