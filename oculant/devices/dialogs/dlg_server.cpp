#include "dlg_server.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <functional>

#include "language.h"
#include "server_info_dlg.h"
#include "system_config.h"
#include "ui/ui_message_box.h"

namespace devdlg {
namespace {

QString Text(int id) { return QString::fromStdString(GetXmlString(id)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kAreaRole = Qt::UserRole;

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

CDlgServer::CDlgServer(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr,
                       SearchBackend& backend, uint32_t user_right)
    : ui::Window(parent),
      db_(db),
      search_(backend, *this),
      form_(db, mgr, user_right),
      tree_(new QTreeWidget),
      devices_(new QTableWidget),
      found_(new QTableWidget),
      kind_(new QComboBox),
      search_button_(new QPushButton(Text(532))),
      add_button_(new QPushButton(Text(529))),
      new_device_(new QPushButton(Text(1219))),
      modify_ip_(new QPushButton(Text(1220))),
      status_(new QLabel) {
    set_text(GetXmlString(488));
    tree_->header()->hide();
    add_item(1004, tree_);
    add_item(1058, devices_);
    add_item(1059, found_);
    add_item(1032, kind_);
    add_item(1034, search_button_);
    add_item(1039, add_button_);
    add_item(1035, new_device_);
    add_item(1040, modify_ip_);
    add_item(1819, status_);
    for (auto [name, kind] : {std::pair<const char*, int>{"ZEZO", 0}, {"ONVIF", 1}, {"VYR", 2}})
        kind_->addItem(name, kind);

    devices_->setColumnCount(5);
    devices_->setHorizontalHeaderLabels(
        {Text(537), Text(555), Text(558), Q(GetXmlString(48)), Text(455)});
    found_->setColumnCount(6);
    found_->setHorizontalHeaderLabels({"", Text(537), Text(630), Text(555), Text(631), Text(558)});
    for (QTableWidget* t : {devices_, found_}) {
        t->verticalHeader()->hide();
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->horizontalHeader()->setStretchLastSection(true);
    }
    found_->setWordWrap(false);
    const int found_widths[] = {28, 110, 50, 110, 130};
    for (int c = 0; c < 5; ++c) found_->setColumnWidth(c, found_widths[c]);
    // The network dialogs that send new settings are not built yet.
    modify_ip_->setEnabled(false);
    modify_ip_->setToolTip(Text(2070));

    QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_,
                     [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                         if (item && item->data(0, kAreaRole).toInt() > 0)
                             ShowArea(item->data(0, kAreaRole).toInt());
                     });
    QObject::connect(search_button_, &QPushButton::clicked, search_button_,
                     [this] { StartSearch(); });
    QObject::connect(add_button_, &QPushButton::clicked, add_button_, [this] {
        const CSystemConfig& c = AppConfig();
        AddTickedDevices(c.DeviceDefaultLoginUsername, c.DeviceDefaultLoginPassword);
    });
    QObject::connect(new_device_, &QPushButton::clicked, new_device_,
                     [this] { AddDeviceByHand(); });
    run_dialog = [](ui::Dialog& dlg) { return dlg.do_modal() == ui::IDOK; };
    on(WM_LAN_SEARCH_REPLIES, [this](uintptr_t, intptr_t) -> intptr_t {
        TakeReplies();
        return 0;
    });
    BuildAreaTree();
    ShowArea(1);
    widget()->resize(760, 560);
}

CDlgServer::~CDlgServer() { search_.Close(); }

void CDlgServer::Close() {
    search_.Close();
    widget()->close();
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
                auto* child = new QTreeWidgetItem(item, {Q(a.AreaName)});
                child->setData(0, kAreaRole, a.AreaID);
                fill(child, a.AreaID, depth + 1);
            }
        std::vector<DeviceData> devices;
        if (db_.GetDeviceOfArea(area, devices))
            for (const DeviceData& d : devices) new QTreeWidgetItem(item, {Q(d.ServerName)});
    };
    auto* top = new QTreeWidgetItem(tree_, {Q(root.AreaName)});
    top->setData(0, kAreaRole, root.AreaID);
    fill(top, root.AreaID, 0);
    tree_->expandAll();
}

void CDlgServer::ShowArea(int area_id) {
    area_id_ = area_id;
    devices_->setRowCount(0);
    std::vector<DeviceData> devices;
    if (!db_.GetDeviceOfArea(area_id, devices)) return;
    for (const DeviceData& d : devices) {
        const int row = devices_->rowCount();
        devices_->insertRow(row);
        const QString protocol = d.ProtocolType == kProtocolOnvif ? "ONVIF" : "ZEZO";
        int col = 0;
        for (const QString& text :
             {Q(d.ServerName), Q(d.IsP2PDevice ? d.HostName : d.DevIP), QString::number(d.DevPort),
              QString::number(d.ChannelNum), protocol})
            devices_->setItem(row, col++, new QTableWidgetItem(text));
    }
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

void CDlgServer::TakeReplies() {
    bool ended = false;
    for (FoundDevice& f : search_.TakeReplies(&ended)) {
        const int row = found_->rowCount();
        found_->insertRow(row);
        auto* box = new QTableWidgetItem;
        box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        box->setCheckState(Qt::Unchecked);
        found_->setItem(row, 0, box);
        int col = 1;
        for (const QString& text : {Q(f.name), QString::number(f.dev_type), Q(f.address), Q(f.mac),
                                    QString::number(f.port)})
            found_->setItem(row, col++, new QTableWidgetItem(text));
        found_rows_.push_back(std::move(f));
    }
    if (ended) {
        status_->setText(Q(CountText(GetXmlString(1031), found_rows_.size())));
        search_button_->setEnabled(true);
        kind_->setEnabled(true);
    }
}

std::vector<int> CDlgServer::AddTickedDevices(const std::string& user,
                                              const std::string& password) {
    std::vector<FoundDevice> ticked;
    for (int row = 0; row < found_->rowCount() && row < int(found_rows_.size()); ++row)
        if (found_->item(row, 0) && found_->item(row, 0)->checkState() == Qt::Checked)
            ticked.push_back(found_rows_[size_t(row)]);
    std::vector<int> result = form_.AddFoundDevices(ticked, area_id_, user, password);
    BuildAreaTree();
    ShowArea(area_id_);
    return result;
}

int CDlgServer::AddDeviceByHand() {
    AreaData area;
    if (!db_.GetAreaDataFromID(area_id_, area)) return kTextNoArea;
    const CSystemConfig& config = AppConfig();
    CServerInfoDlg dlg(this,
                       ServerInfoForm::ForAdd(area_id_, false, config.DeviceDefaultLoginUsername,
                                              config.DeviceDefaultLoginPassword),
                       area.AreaName);
    if (!run_dialog || !run_dialog(dlg)) return -1;
    DeviceData device = dlg.device();
    const int text = form_.AddDevice(device);
    if (text != kTextOk) {
        ui::message_box(this, GetXmlString(text), GetXmlString(44), ui::MB_OK | ui::MB_ICONWARNING);
        return text;
    }
    BuildAreaTree();
    ShowArea(area_id_);
    return kTextOk;
}

std::string CDlgServer::status() const { return status_->text().toStdString(); }

void CDlgServer::on_size(int width, int height) {
    const int left = 200, gap = 8, top_h = (height - 3 * gap) / 2;
    tree_->setGeometry(gap, gap, left, height - 2 * gap);
    const int x = left + 2 * gap, w = width - x - gap;
    devices_->setGeometry(x, gap, w, top_h);
    int y = gap + top_h + gap;
    kind_->setGeometry(x, y, 100, 26);
    search_button_->setGeometry(x + 108, y, 100, 26);
    add_button_->setGeometry(x + 216, y, 120, 26);
    modify_ip_->setGeometry(x + 344, y, std::max(60, w - 344 - 108), 26);
    new_device_->setGeometry(x + w - 100, y, 100, 26);
    y += 32;
    status_->setGeometry(x, height - gap - 22, w, 22);
    found_->setGeometry(x, y, w, height - gap - 26 - y);
}

}  // namespace devdlg
