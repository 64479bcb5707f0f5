#include "device_layer.h"

#include "dlg_dev.h"
#include "local_device_obj_mgr.h"
#include "multi_tree.h"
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

DeviceLayer::~DeviceLayer() = default;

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
                                                       QTreeWidget** tree) {
    auto panel = std::make_unique<devtree::CDlgDev>(parent, agent, *mgr_, skin_folder);
    if (tree) *tree = panel->tree();
    return panel;
}

void DeviceLayer::SetTreeWindow(HWND window) { g_hDevTreeWnd = window; }

void DeviceLayer::FreeQueuedAlarms() { TakeQueuedAlarms(); }

}  // namespace app
