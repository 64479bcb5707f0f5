#include "device_layer.h"

#include <QWidget>

#include "device_link.h"
#include "dlg_dev.h"
#include "dlg_server.h"
#include "local_device_obj_mgr.h"
#include "multi_tree.h"
#include "netcu_search.h"
#include "param_container.h"
#include "image_pages.h"
#include "request_runner.h"
#include "system_config.h"
#include "alarm_record_pages.h"
#include "system_pages.h"

namespace app {

DeviceLayer::DeviceLayer(CDevDataAgent& agent, const CSystemConfig& c, uint32_t right_mask)
    : mgr_(std::make_unique<CLocalDeviceObjMgr>()),
      agent_(&agent),
      right_mask_(right_mask),
      use_udp_(c.UseUDP != 0) {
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
    // The dialog's search ends (its thread joined) before the manager goes,
    // and so does the pages' request worker.
    server_.reset();
    search_.reset();
    runner_.reset();
    link_.reset();
}

namespace {

const config::PageRegistry& Pages() {
    static const config::PageRegistry pages = [] {
        config::PageRegistry r;
        pages::AddSystemPages(r);
        pages::AddAlarmRecordPages(r);
        pages::AddImagePages(r);
        return r;
    }();
    return pages;
}

}  // namespace

bool DeviceLayer::OpenParams(bool device, int id, ui::Window* parent) {
    if (!link_) {
        link_ = std::make_unique<config::NetCuLink>(*mgr_, UserRights{right_mask_});
        runner_ = std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
    }
    const config::ConfigEnv env{*mgr_,   agent_,  *link_, *runner_, UserRights{right_mask_},
                                Pages(), use_udp_};
    const config::OpenResult r = device ? config::OpenDeviceParams(env, id, parent)
                                        : config::OpenChannelParams(env, id, parent);
    return r != config::OpenResult::kNoRight;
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
    ui::Window* owner = panel.get();
    panel->commands().open_device_params = [this, owner](int id) {
        return OpenParams(true, id, owner);
    };
    panel->commands().open_channel_params = [this, owner](int id) {
        return OpenParams(false, id, owner);
    };
    return panel;
}

void DeviceLayer::RunTreeCommand(ui::Window& panel, int command) {
    static_cast<devtree::CDlgDev&>(panel).commands().Run(command, {});
}

void DeviceLayer::SetTreeWindow(HWND window) { g_hDevTreeWnd = window; }

void DeviceLayer::FreeQueuedAlarms() { TakeQueuedAlarms(); }

}  // namespace app
