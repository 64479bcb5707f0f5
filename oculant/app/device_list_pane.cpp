/*
 * Builds a tree of areas, devices and channels from the database and colours the devices by their
 * log-in state. FillDeviceTree starts at the root area and add_area goes down from there, storing
 * each record's id and kind in its item. ShowOnline later finds a device by these two values, so
 * make_item and ShowOnline must agree on the roles.
 */
#include "device_list_pane.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "dev_data_agent.h"
#include "device_obj_mgr.h"
#include "left_view_dlg.h"

namespace app {
namespace {

QTreeWidgetItem* make_item(const std::string& text, int id, TreeItemKind kind) {
    auto* item = new QTreeWidgetItem({QString::fromStdString(text)});
    item->setData(0, kTreeRoleId, id);
    item->setData(0, kTreeRoleKind, int(kind));
    return item;
}

bool add_area(CDevDataAgent& agent, int area_id, QTreeWidgetItem* parent, int depth) {
    // The root is depth 0, so areas at depth 32 are still read; at 33 the false goes up through
    // the callers to FillDeviceTree.
    if (depth > 32) return false;  // a cycle in the stored areas
    std::vector<DeviceData> devices;
    if (!agent.GetDeviceOfArea(area_id, devices)) return false;
    for (const DeviceData& d : devices) {
        QTreeWidgetItem* dev = make_item(d.ServerName, d.DevID, kTreeDevice);
        dev->setForeground(0, Qt::gray);
        std::vector<ChannelData> channels;
        // Unreadable channels leave the device without children but do not fail the fill.
        if (agent.GetChannelOfDevice(d.DevID, channels))
            for (const ChannelData& c : channels)
                dev->addChild(make_item(c.ChName, c.ChannelID, kTreeChannel));
        parent->addChild(dev);
    }
    std::vector<AreaData> children;
    if (!agent.GetChildArea(area_id, children)) return false;
    for (const AreaData& a : children) {
        // An area stored as its own parent would otherwise recurse to the depth limit.
        if (a.AreaID == area_id) continue;
        QTreeWidgetItem* item = make_item(a.AreaName, a.AreaID, kTreeArea);
        parent->addChild(item);
        if (!add_area(agent, a.AreaID, item, depth + 1)) return false;
    }
    return true;
}

}  // namespace

bool FillDeviceTree(CDevDataAgent& agent, QTreeWidget& tree) {
    tree.clear();
    AreaData root;
    if (!agent.GetRootAreaData(root)) return false;
    QTreeWidgetItem* item = make_item(root.AreaName, root.AreaID, kTreeArea);
    tree.addTopLevelItem(item);
    const bool ok = add_area(agent, root.AreaID, item, 0);
    tree.expandAll();
    return ok;
}

DeviceTreePanel::DeviceTreePanel(ui::Window* parent, CDevDataAgent& agent)
    : ui::Window(parent), agent_(agent), tree_(new QTreeWidget) {
    tree_->header()->hide();
    add_item(1000, tree_);
    on(WM_DEVICE_LOGIN_STATE, [this](uintptr_t code, intptr_t device) -> intptr_t {
        // The callback runs first, so is_online is asked after the new state was passed on.
        // Without is_online the device is shown grey.
        if (on_login_state) on_login_state(int(device), int(code & 0xFFFF));
        ShowOnline(int(device), is_online && is_online(int(device)));
        return 0;
    });
    Reload();
}

void DeviceTreePanel::Reload() { FillDeviceTree(agent_, *tree_); }

void DeviceTreePanel::ShowOnline(int device_id, bool online) {
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        QTreeWidgetItem* item = *it;
        // Records of different kinds may share a number, so the id alone is not enough.
        if (item->data(0, kTreeRoleKind).toInt() == kTreeDevice &&
            item->data(0, kTreeRoleId).toInt() == device_id)
            item->setForeground(0, online ? tree_->palette().text() : QBrush(Qt::gray));
    }
}

void DeviceTreePanel::on_size(int width, int height) { tree_->setGeometry(0, 0, width, height); }

}  // namespace app
