#include "dlg_dev.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidgetItem>

#include "balloon_msg.h"
#include "language.h"
#include "left_view_dlg.h"
#include "multi_tree.h"
#include "my_menu.h"

namespace devtree {
namespace {

constexpr int kFrameWidth = 18, kFrameHeight = 16;

QColor DrawnColour(int picture) {
    switch (picture) {
        case kPicArea:
            return QColor(214, 160, 60);
        case kPicDeviceOnline:
        case kPicChannelLive:
            return QColor(40, 170, 60);
        case kPicDeviceLoggingIn:
            return QColor(230, 150, 30);
        case kPicChannelIdle:
            return QColor(50, 110, 200);
        default:
            return QColor(150, 150, 150);
    }
}

QPixmap DrawnPicture(int picture) {
    QPixmap pm(kFrameWidth, kFrameHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = DrawnColour(picture);
    p.setPen(c.darker(140));
    p.setBrush(c);
    switch (KindOfPicture(picture)) {
        case Kind::Area:  // a folder
            p.drawRect(2, 5, 13, 9);
            p.drawRect(2, 3, 6, 2);
            break;
        case Kind::Device:  // a box with a status light
            p.drawRoundedRect(2, 3, 13, 10, 2, 2);
            p.setBrush(Qt::white);
            p.drawEllipse(QPoint(12, 8), 1, 1);
            break;
        default:  // a camera
            p.drawRoundedRect(2, 5, 9, 7, 1, 1);
            p.drawPolygon(QPolygon({QPoint(11, 8), QPoint(15, 5), QPoint(15, 12)}));
            if (picture == kPicChannelLive) {
                p.setBrush(Qt::red);
                p.drawEllipse(QPoint(5, 8), 1, 1);
            }
            break;
    }
    return pm;
}

}  // namespace

QIcon TreePicture(const std::string& skin_folder, int picture) {
    static std::string loaded_from;
    static QImage strip;
    const std::string file = skin_folder + "ImageList.bmp";
    if (loaded_from != file) {
        loaded_from = file;
        strip = QFileInfo::exists(QString::fromStdString(file))
                    ? QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32)
                    : QImage();
        const QRgb mask = qRgb(205, 205, 207);
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                if ((strip.pixel(x, y) & 0xFFFFFF) == (mask & 0xFFFFFF))
                    strip.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    if (strip.width() >= (picture + 1) * kFrameWidth && strip.height() >= kFrameHeight)
        return QIcon(
            QPixmap::fromImage(strip.copy(picture * kFrameWidth, 0, kFrameWidth, kFrameHeight)));
    return QIcon(DrawnPicture(picture));
}

CDlgDev::CDlgDev(ui::Window* parent, CDevDataAgent& db, CDeviceObjMgr& mgr,
                 const std::string& skin_folder)
    : ui::Window(parent),
      mgr_(mgr),
      skin_folder_(skin_folder),
      model_(db, mgr),
      commands_(model_, db, mgr),
      tree_(new CXTreeCtrl) {
    tree_->header()->hide();
    tree_->setIconSize(QSize(kFrameWidth, kFrameHeight));
    tree_->SetBkImage(skin_folder + "ServerTreeBk.bmp");
    add_item(1004, tree_);
    tree_->SetNotify(handle());
    model_.SetListener(this);
    mgr_.SetDevTreeDlg(&model_);

    tree_->onNotify = [this](int code, QTreeWidgetItem* item, const QPoint& point) {
        if (code == NM_RCLICK) RightClick(item, point);
    };
    tree_->onSelChanged = [this](QTreeWidgetItem* item, bool selecting) {
        if (selecting) commands_.SelectionChanged(NodeOf(item));
    };
    QObject::connect(
        tree_, &QTreeWidget::itemDoubleClicked, tree_,
        [this](QTreeWidgetItem* item, int) { last_result_ = commands_.DoubleClick(NodeOf(item)); });
    QObject::connect(tree_, &QTreeWidget::itemExpanded, tree_, [this](QTreeWidgetItem* item) {
        if (TreeNode* n = NodeOf(item)) n->expanded = true;
    });
    QObject::connect(tree_, &QTreeWidget::itemCollapsed, tree_, [this](QTreeWidgetItem* item) {
        if (TreeNode* n = NodeOf(item)) n->expanded = false;
    });

    on(WM_DEVICE_LOGIN_STATE, [this](uintptr_t code, intptr_t dev) -> intptr_t {
        // The manager looks the device up again; a removed one is dropped.
        mgr_.HandleLoginState(int32_t(dev), int(code & 0xFFFF));
        return 0;
    });
    on(WM_DEVICE_ONLINE, [this](uintptr_t dev, intptr_t) -> intptr_t {
        model_.DeviceOnline(int(dev));
        return 0;
    });
    on(WM_DEVICE_OFFLINE, [this](uintptr_t dev, intptr_t) -> intptr_t {
        model_.DeviceOffline(int(dev));
        return 0;
    });
    on(WM_STREAM_STARTED, [this](uintptr_t, intptr_t ch) -> intptr_t {
        model_.StreamStarted(int(ch));
        return 0;
    });
    auto stopped = [this](uintptr_t, intptr_t ch) -> intptr_t {
        model_.StreamStopped(int(ch));
        return 0;
    };
    on(WM_STREAM_STOPPED, stopped);
    on(WM_STREAM_ERROR, stopped);
    on(WM_TREE_ITEM_DROPPED, [this](uintptr_t record, intptr_t mode) -> intptr_t {
        // The tree keeps the record until its next drop; the item is looked
        // up by address only, so one deleted meanwhile is never touched.
        const auto* drop = reinterpret_cast<const CXTreeCtrl::DropRecord*>(record);
        TreeNode* node = drop ? NodeOf(drop->item) : nullptr;
        if (node) last_result_ = commands_.Drop(node, int(mode), drop->pane);
        return 1;
    });
    model_.BuildTree();
}

CDlgDev::~CDlgDev() {
    mgr_.SetDevTreeDlg(nullptr);
    model_.SetListener(nullptr);
}

QTreeWidgetItem* CDlgDev::ItemOf(const TreeNode* node) const {
    auto it = items_.find(node);
    return it == items_.end() ? nullptr : it->second;
}

TreeNode* CDlgDev::NodeOf(QTreeWidgetItem* item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : it->second;
}

void CDlgDev::Show(TreeNode* node, QTreeWidgetItem* item) {
    item->setText(0, QString::fromStdString(node->text));
    item->setIcon(0, TreePicture(skin_folder_, node->picture));
    item->setData(0, CXTreeCtrl::kImageRole, node->picture);
    item->setData(0, kTreeRoleId, node->id);
    const Kind kind = node->kind();
    item->setData(0, kTreeRoleKind,
                  int(kind == Kind::Area     ? kTreeArea
                      : kind == Kind::Device ? kTreeDevice
                                             : kTreeChannel));
    if (item->isExpanded() != node->expanded && (item->parent() || item->treeWidget()))
        item->setExpanded(node->expanded);
}

void CDlgDev::NodeInserted(TreeNode* node) {
    auto* item = new QTreeWidgetItem;
    items_[node] = item;
    nodes_[item] = node;
    QTreeWidgetItem* parent = node->parent ? ItemOf(node->parent) : nullptr;
    if (parent)
        parent->addChild(item);
    else
        tree_->addTopLevelItem(item);
    Show(node, item);
}

void CDlgDev::Forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
    auto it = nodes_.find(item);
    if (it != nodes_.end()) {
        items_.erase(it->second);
        nodes_.erase(it);
    }
}

void CDlgDev::NodeRemoving(TreeNode* node) {
    QTreeWidgetItem* item = ItemOf(node);
    if (!item) return;
    Forget(item);
    delete item;
}

void CDlgDev::NodeChanged(TreeNode* node) {
    if (QTreeWidgetItem* item = ItemOf(node)) Show(node, item);
}

void CDlgDev::TreeReset() {
    items_.clear();
    nodes_.clear();
    tree_->clear();
}

void CDlgDev::RightClick(QTreeWidgetItem* item, const QPoint& viewport_point) {
    TreeNode* node = NodeOf(item);
    model_.SetCurrent(node);
    OpenMenu(node, tree_->viewport()->mapToGlobal(viewport_point));
}

CMyMenu* CDlgDev::OpenMenu(TreeNode* node, const QPoint& global) {
    model_.SetCurrent(node);
    const MenuSpec spec = commands_.ContextMenu(node, tree_->GetSelectedCount());
    if (spec.entries.empty()) return nullptr;
    menu_texts_.clear();
    auto* menu = new CMyMenu(spec.item_width, spec.item_height, skin_folder_, tree_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuEntry& e : spec.entries) {
        auto data = std::make_unique<MenuItemData>();
        data->type = e.command ? 1 : 0;
        if (e.command) data->text = GetXmlString(e.text);
        QAction* a = menu->AppendItem(e.command, data.get(), e.checked, !e.grey);
        if (e.tip) a->setToolTip(QString::fromStdString(GetXmlString(e.tip)));
        menu_texts_.push_back(std::move(data));
    }
    menu->setToolTipsVisible(true);
    QObject::connect(menu, &QMenu::triggered, tree_,
                     [this](QAction* a) { RunCommand(a->data().toInt()); });
    menu->popup(global);
    return menu;
}

void CDlgDev::RunCommand(int command) {
    std::vector<TreeNode*> selection;
    for (QTreeWidgetItem* it = tree_->GetFirstSelectedItem(); it;
         it = tree_->GetNextSelectedItem(it))
        if (TreeNode* n = NodeOf(it)) selection.push_back(n);
    last_result_ = commands_.Run(command, selection);
    if (last_result_ == CommandResult::Refused)
        ShowBalloonMsg(GetXmlString(16), GetXmlString(kTextNoRight), tree_, widget(), 2, true, 5);
}

void CDlgDev::ShowBalloonTip() {
    const QRect r = widget()->rect();
    const QRect at(r.center(), QSize(1, 1));
    ShowBalloonMsg(GetXmlString(16), GetXmlString(1000), tree_, widget(), 1, true, 5, &at);
}

void CDlgDev::on_size(int width, int height) { tree_->setGeometry(0, 0, width, height); }

}  // namespace devtree
