// The devices of the local database as the left pane's tree (areas, devices,
// channels, each item carrying its record id and kind), shown until the
// device tree panel of the device management takes its place. Devices the
// device manager reports offline are greyed.
#pragma once

#include <functional>

#include "ui/ui_window.h"

class CDevDataAgent;
class QTreeWidget;

namespace app {

// Fills the tree from the database; false when it cannot be read.
bool FillDeviceTree(CDevDataAgent& agent, QTreeWidget& tree);

class DeviceTreePanel : public ui::Window {
public:
    DeviceTreePanel(ui::Window* parent, CDevDataAgent& agent);
    QTreeWidget* tree() const { return tree_; }
    void Reload();
    // Greys or ungreys the device's item.
    void ShowOnline(int device_id, bool online);
    // The device manager's log-in state messages (1649: code, device id).
    std::function<void(int device_id, int code)> on_login_state;
    // Whether the manager has the device online now.
    std::function<bool(int device_id)> is_online;

    void on_size(int width, int height) override;

private:
    CDevDataAgent& agent_;
    QTreeWidget* tree_;
};

}  // namespace app
