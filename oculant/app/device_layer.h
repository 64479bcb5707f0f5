// The device object manager as the program's host uses it. Its header stays
// out of the host: the manager's right constants and the shell's rights
// record share names in the global scope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/native_window.h"

class QWidget;

class CDevDataAgent;
class CSystemConfig;
class CLocalDeviceObjMgr;
class QTreeView;
namespace ui {
class Window;
}
namespace devdlg {
class CDlgServer;
class NetCuSearchBackend;
}  // namespace devdlg
namespace files {
struct FileMgrDevice;
}
namespace config {
class NetCuLink;
class RequestRunner;
class ThreadRunner;
}  // namespace config

namespace app {

class DeviceLayer {
public:
    // Makes the manager, gives it the settings and the user's rights, and
    // loads the device records; loaded() tells whether they could be read.
    DeviceLayer(CDevDataAgent& agent, const CSystemConfig& config, uint32_t right_mask);
    ~DeviceLayer();
    bool loaded() const { return loaded_; }

    void StartAutoLogin();
    // The GUI thread's answer to the manager's log-in state message.
    void HandleLoginState(int device_id, int code);
    bool IsOnline(int device_id);
    // The manager itself, for the windows that work through it (live view).
    CLocalDeviceObjMgr& manager() { return *mgr_; }

    // The device tree panel over the manager's records and the database (the
    // left pane's tree, *tree its tree control). It must go before the layer.
    // open_device_manager: the tree's "device management" entry (it checks
    // the user's right itself); empty leaves the entry grey.
    std::unique_ptr<ui::Window> MakeTreePanel(ui::Window* parent, CDevDataAgent& agent,
                                              const std::string& skin_folder, QTreeView** tree,
                                              std::function<void()> open_device_manager = {});
    // Runs a command of a panel made by MakeTreePanel, as its menu would.
    static void RunTreeCommand(ui::Window& panel, int command);

    // The device manager dialog (areas, devices, LAN search) over the manager,
    // the database and the library's LAN search; the shell's rights mask
    // (UserRights) decides what it may change. One at a time, owned by the
    // layer: an open one is brought to the front.
    // Opens the device manager centred over `over` (the main frame), inside
    // its screen's free area; a second call raises the open one.
    void OpenDeviceManager(CDevDataAgent& agent, uint32_t right_mask, QWidget* over = nullptr);
    devdlg::CDlgServer* device_manager() const { return server_.get(); }

    // The window that takes the manager's device messages (null: none).
    static void SetTreeWindow(HWND window);
    // Empties the alarm queue (shut-down).
    static void FreeQueuedAlarms();

    // The online devices with their channels, as the file manager lists them.
    std::vector<files::FileMgrDevice> FileManagerDevices();

    // The parameter container of a device, or of a channel (the tree's
    // remote configuration entries): false when the user lacks the right.
    bool OpenParams(bool device, int id, ui::Window* parent);

    // The worker of the device requests (pages, device dialogs, the PTZ
    // panel's reads, the manager's log-ins and log-outs), made with the layer;
    // it ends with the layer.
    config::RequestRunner& requests();

private:
    // The link and worker of the device requests (once).
    void StartRequests();

    std::unique_ptr<CLocalDeviceObjMgr> mgr_;
    bool loaded_ = false;
    CDevDataAgent* agent_ = nullptr;
    uint32_t right_mask_ = 0;
    bool use_udp_ = false;
    // The configuration pages' requests: their worker ends before the manager.
    std::unique_ptr<config::NetCuLink> link_;
    std::unique_ptr<config::ThreadRunner> runner_;
    // Declared after the manager: the dialog (and its search) go first.
    std::unique_ptr<devdlg::NetCuSearchBackend> search_;
    std::unique_ptr<devdlg::CDlgServer> server_;
};

}  // namespace app
