#include "device_list_pane.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <functional>

#include "dev_data_agent.h"

namespace app {

bool FillDeviceModel(CDevDataAgent& agent, QStandardItemModel& model) {
    model.clear();
    AreaData root;
    if (!agent.GetRootAreaData(root)) return false;
    auto* root_item = new QStandardItem(QString::fromStdString(root.AreaName));
    root_item->setEditable(false);
    std::function<bool(int, QStandardItem*, int)> add = [&](int area, QStandardItem* parent,
                                                            int depth) {
        std::vector<DeviceData> devices;
        if (!agent.GetDeviceOfArea(area, devices)) return false;
        for (const DeviceData& d : devices) {
            auto* item =
                new QStandardItem(QString::fromStdString(d.ServerName + " (" + d.DevIP + ")"));
            item->setEditable(false);
            item->setData(d.DevID);
            parent->appendRow(item);
        }
        std::vector<AreaData> children;
        if (depth > 16 || !agent.GetChildArea(area, children)) return depth <= 16;
        for (const AreaData& a : children) {
            if (a.AreaID == area) continue;
            auto* item = new QStandardItem(QString::fromStdString(a.AreaName));
            item->setEditable(false);
            parent->appendRow(item);
            if (!add(a.AreaID, item, depth + 1)) return false;
        }
        return true;
    };
    const bool ok = add(root.AreaID, root_item, 0);
    model.appendRow(root_item);
    return ok;
}

DeviceListPane::DeviceListPane(CDevDataAgent& agent, QWidget* parent)
    : QTreeView(parent), agent_(agent), model_(new QStandardItemModel(this)) {
    setModel(model_);
    header()->hide();
    Reload();
}

void DeviceListPane::Reload() {
    FillDeviceModel(agent_, *model_);
    expandAll();
}

}  // namespace app
