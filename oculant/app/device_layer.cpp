#include "device_layer.h"

#include <QWidget>

#include "dlg_dev.h"
#include "dlg_server.h"
#include "local_device_obj_mgr.h"
#include "multi_tree.h"
#include "netcu_search.h"
#include "system_config.h"

namespace app {

DeviceLayer::DeviceLayer(CDevDataAgent& agent, const CSystemConfig& c, uint32_t right_mask)
    : mgr_(std::make_unique<CLocalDeviceObjMgr>()) {
    DeviceMgrSettings settings;
    settings.KeepAliveInterval = c.KeepAliveInterval;
    settings.UseUDP = c.UseUDP;
    settings.PreviewRealtimePreferred = c.PreviewRealtimePreferred;
    settings.UpdateDeviceTime = c.UpdateDeviceTime;
    settings.OpenVideoWhenAddDev = c.OpenVideoWhenAddDev;
    mgr_->SetSettings(settings);
    mgr_->SetUserRights({right_mask});
    loaded_ = mgr_->LoadRecords(agent);
}

DeviceLayer::~DeviceLayer() {
    // The dialog's search ends (its thread joined) before the manager goes.
    server_.reset();
    search_.reset();
}

void DeviceLayer::OpenDeviceManager(CDevDataAgent& agent, uint32_t right_mask) {
    if (server_ && server_->widget()->isVisible()) {
        server_->widget()->raise();
        server_->widget()->activateWindow();
        return;
    }
    // A dialog closed by its window frame may still have a search running:
    // the old one ends (joining it) before the new one starts.
    server_.reset();
    if (!search_) search_ = std::make_unique<devdlg::NetCuSearchBackend>();
    server_ = std::make_unique<devdlg::CDlgServer>(nullptr, agent, *mgr_, *search_, right_mask);
    server_->widget()->setWindowModality(Qt::ApplicationModal);
    server_->widget()->resize(760, 560);
    server_->widget()->show();
}

void DeviceLayer::StartAutoLogin() { mgr_->StartAutoLogin(); }

void DeviceLayer::HandleLoginState(int device_id, int code) {
    mgr_->HandleLoginState(device_id, code);
}

bool DeviceLayer::IsOnline(int device_id) {
    _SERVER_INFO__* d = mgr_->FindDevice(device_id);
    return d && d->Online.load() != 0;
}

std::unique_ptr<ui::Window> DeviceLayer::MakeTreePanel(ui::Window* parent, CDevDataAgent& agent,
                                                       const std::string& skin_folder,
                                                       QTreeView** tree,
                                                       std::function<void()> open_device_manager) {
    auto panel = std::make_unique<devtree::CDlgDev>(parent, agent, *mgr_, skin_folder);
    if (tree) *tree = panel->tree();
    panel->commands().open_device_manager = std::move(open_device_manager);
    return panel;
}

void DeviceLayer::RunTreeCommand(ui::Window& panel, int command) {
    static_cast<devtree::CDlgDev&>(panel).commands().Run(command, {});
}

void DeviceLayer::SetTreeWindow(HWND window) { g_hDevTreeWnd = window; }

void DeviceLayer::FreeQueuedAlarms() { TakeQueuedAlarms(); }

}  // namespace app
