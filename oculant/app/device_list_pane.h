// The devices of the local database as a tree of areas and devices, shown in
// the left pane until the device tree panel takes its place.
#pragma once

#include <QTreeView>

class CDevDataAgent;
class QStandardItemModel;

namespace app {

// Fills the model with the root area and its devices ("name (address)").
// False when the database cannot be read (the model then holds nothing).
bool FillDeviceModel(CDevDataAgent& agent, QStandardItemModel& model);

class DeviceListPane : public QTreeView {
public:
    DeviceListPane(CDevDataAgent& agent, QWidget* parent);
    void Reload();

private:
    CDevDataAgent& agent_;
    QStandardItemModel* model_;
};

}  // namespace app
