#include "device_layer.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "device_link.h"
#include "dlg_dev.h"
#include "dlg_server.h"
#include "file_mgr_dlg.h"
#include "file_names.h"
#include "local_device_obj_mgr.h"
#include "multi_tree.h"
#include "netcu_search.h"
#include "param_container.h"
#include "image_pages.h"
#include "request_runner.h"
#include "system_config.h"
#include "alarm_record_pages.h"
#include "ptz_cfg_page.h"
#include "modify_net_dlg.h"
#include "network_pages.h"
#include "draw_pages.h"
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
    // Log-ins and log-outs wait for devices: they run on the request worker from the start.
    StartRequests();
}

DeviceLayer::~DeviceLayer() {
    // The dialog's search ends (its thread joined) before the manager goes,
    // and so does the request worker: told to stop first, then the devices
    // log out (which ends a request waiting for a silent device at once),
    // then it is joined.
    server_.reset();
    search_.reset();
    if (runner_) {
        // The log-outs now run here, with those the stopped worker drops.
        mgr_->SetRequestRunner(nullptr);
        runner_->Stop();
        mgr_->LogoutAllDevices();
    }
    runner_.reset();
    link_.reset();
}

namespace {

const config::PageRegistry& Pages() {
    static const config::PageRegistry pages = [] {
        config::PageRegistry r;
        pages::AddSystemPages(r);
        pages::AddNetworkPages(r);
        pages::AddAlarmRecordPages(r);
        pages::AddPtzPages(r);
        pages::AddDrawPages(r);
        pages::AddImagePages(r);
        return r;
    }();
    return pages;
}

}  // namespace

std::vector<files::FileMgrDevice> DeviceLayer::FileManagerDevices() {
    std::vector<_SERVER_INFO__*> online;
    mgr_->GetLoginDevices(online);
    std::vector<files::FileMgrDevice> out;
    for (_SERVER_INFO__* d : online) {
        files::FileMgrDevice f;
        f.id = d->DevID;
        f.name = d->ServerName;
        f.folder = files::DeviceFolderName(d->DevIP, d->HostName, d->P2PID, d->ServerName);
        while (mgr_->FindChannelOfDevice(d->DevID, f.channels)) ++f.channels;
        // The handle of the moment: a device may log in again while the window is open.
        f.handle = [mgr = mgr_.get(), id = d->DevID]() -> NET_CU_HANDLE {
            _SERVER_INFO__* dev = mgr->FindDevice(id);
            return dev ? dev->LoginHandle.load() : 0;
        };
        out.push_back(std::move(f));
    }
    return out;
}

void DeviceLayer::StartRequests() {
    if (link_) return;
    link_ = std::make_unique<config::NetCuLink>(*mgr_, UserRights{right_mask_});
    runner_ = std::make_unique<config::ThreadRunner>(config::ThreadRunner::QtEventLoop());
    mgr_->SetRequestRunner(runner_.get());
}

config::RequestRunner& DeviceLayer::requests() {
    StartRequests();
    return *runner_;
}

bool DeviceLayer::OpenParams(bool device, int id, ui::Window* parent) {
    StartRequests();
    const config::ConfigEnv env{*mgr_,   agent_,  *link_, *runner_, UserRights{right_mask_},
                                Pages(), use_udp_};
    const config::OpenResult r = device ? config::OpenDeviceParams(env, id, parent)
                                        : config::OpenChannelParams(env, id, parent);
    return r != config::OpenResult::kNoRight;
}

void DeviceLayer::OpenDeviceManager(CDevDataAgent& agent, uint32_t right_mask, QWidget* over) {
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
    // The found devices' new settings go out on the pages' request worker.
    StartRequests();
    server_->runner = runner_.get();
    config::RequestRunner* runner = runner_.get();
    server_->make_network_dialog = [runner](const _NET_CU_SET_DEV_INFO& info, ui::Window* parent) {
        return std::unique_ptr<ui::Dialog>(
            std::make_unique<pages::CModifyNetDlg>(info, *runner, devdlg::SendSetInfo, parent));
    };
    server_->widget()->setWindowModality(Qt::ApplicationModal);
    QWidget* w = server_->widget();
    w->resize(760, 560);
    if (over) {
        // Without a window manager a new window lands at 0,0, over the tool bar.
        QRect r(QPoint(0, 0), w->size());
        r.moveCenter(over->frameGeometry().center());
        if (QScreen* s = over->screen()) {
            const QRect free = s->availableGeometry();
            r.moveLeft(
                std::clamp(r.left(), free.left(), std::max(free.left(), free.right() - r.width())));
            r.moveTop(
                std::clamp(r.top(), free.top(), std::max(free.top(), free.bottom() - r.height())));
        }
        w->move(r.topLeft());
    }
    w->show();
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
