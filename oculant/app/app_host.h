// The operator program's real start-up host: the folders of the user, crash
// reports, settings and language, the single-instance lock with its
// hand-over, the local database, the two dialogs, the device network library
// and the main frame with its parts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_lifecycle.h"
#include "app_paths.h"
#include "dev_data_agent.h"
#include "dev_data_users.h"
#include "alarm_sound.h"
#include "device_alarms.h"
#include "live_view.h"
#include "playback_view.h"
#include "write_failure.h"

class CToolBarDlg;
class CAlarmInfoDlg;
class CDlgInfo;
class CLeftViewDlg;
class QSize;
class QStackedLayout;
class QWidget;
struct ToolBarHost;

namespace ipc {
class InstanceLock;
class CopyDataReceiver;
}  // namespace ipc

namespace emap {
class CDlgMapMng;
}
namespace ptz {
class PtzLink;
class CPTZWnd;
}  // namespace ptz
namespace devtree {
class PreviewPanes;
class PlaybackWindows;
}  // namespace devtree
namespace ui {
class Window;
}

namespace app {

class MainFrame;
struct MainFrameParts;
class DeviceLayer;

inline constexpr const char* kHandOverTitle = "QivDvrClient main frame";
// The hand-over's data kind: "come to the front".
inline constexpr uintptr_t kHandOverActivate = 1;

class OculantHost : public IStartupHost {
public:
    explicit OculantHost(AppFolders folders);
    ~OculantHost() override;

    void set_lifecycle(AppLifecycle* life) { life_ = life; }
    MainFrame* frame() const { return frame_.get(); }
    CToolBarDlg* tool_bar() const { return tool_bar_.get(); }
    CDlgInfo* notice() const { return notice_.get(); }
    CDevDataAgent& database() { return agent_; }
    DeviceLayer* devices() const { return devices_.get(); }
    ui::Window* device_tree() const { return device_tree_.get(); }
    // The work areas and the playback's search bar, null outside the main frame's life.
    liveview::CVideoMngDlg* live_view() const { return live_view_.get(); }
    playback::CPlayBackMngDlg* playback_view() const { return playback_view_.get(); }
    playback::CLeftPlayBackBar* search_bar() const { return search_bar_.get(); }

    // SIGTERM and SIGINT close the program in order (no question asked).
    void CatchTerminationSignals();

    void InstallCrashHandler() override;
    void LoadSettings() override;
    void LoadLanguage() override;
    bool AcquireInstance() override;
    bool HandOverToRunning() override;
    void TellSecondStart() override;
    void ClearLeftFiles() override;
    IUserStore& Users() override { return users_; }
    bool RunRegistration(Session& session) override;
    bool RunLogin(Session& session) override;
    void ShowStartupError(int text_id, const std::string& detail) override;
    void StartDeviceLayer() override;
    bool CreateMainFrame() override;
    bool SaveSettings() override;
    void FreeQueuedAlarms() override;
    void StopDeviceLayer() override;
    void ReleaseInstance() override;
    bool StartNewCopy() override;

private:
    void BringToFront();
    // The device manager dialog for a user with the device right, else the
    // refusal (the tool bar checks the same right before it calls).
    void OpenDeviceManagerChecked();
    // The main frame's window, null before it exists.
    QWidget* FrameWidget() const;
    // The electronic map window (one, made on first use), its device list
    // renewed from the database each time.
    void OpenMap();
    void CloseForSignal();
    // The work area shows the live view (0) or the playback (1).
    void SwitchMode(int mode);
    // Lets go of the work areas, the tree's view of them first.
    void CloseWorkAreas();
    // The left pane's PTZ panel over the live view's selection.
    void MakePtzPanel(const std::string& skin);
    // The steps of CreateMainFrame: the frame's parts, each made by a function of its own when
    // the frame asks for it; the frame shown; the alarm worker started.
    MainFrameParts FrameParts(const std::string& skin);
    QWidget* MakeToolBar(MainFrame& f, const std::string& skin);
    ToolBarHost ToolBarCommands();
    void OpenLocalSettings();
    void OpenFileManager();
    QWidget* MakeLeftPane(MainFrame& f, const std::string& skin);
    QWidget* MakeWorkArea(MainFrame& f, QWidget* parent);
    void SetUpLiveView(MainFrame& f);
    void AddPlaybackView(MainFrame& f, QStackedLayout& stack);
    QWidget* MakeAlarmPanel(MainFrame& f, const std::string& skin);
    void ShowMainFrame(const std::string& skin, QSize size);
    void StartAlarms();

    AppFolders folders_;
    AppLifecycle* life_ = nullptr;
    CDevDataAgent agent_;
    DevDataUserStore users_{agent_};
    std::unique_ptr<ipc::InstanceLock> instance_;
    std::vector<std::unique_ptr<ipc::InstanceLock>> data_locks_;  // one per folder of folders_
    // Why the start was refused (AcquireInstance), for TellSecondStart.
    struct SecondStart {
        std::string folder;    // the folder whose lock another copy holds
        bool refused = false;  // something else stands at the lock's name
        std::string lock;      // that lock file
    } second_start_;
    std::unique_ptr<ipc::CopyDataReceiver> hand_over_;
    std::unique_ptr<MainFrame> frame_;
    std::unique_ptr<CToolBarDlg> tool_bar_;
    std::unique_ptr<CAlarmInfoDlg> alarm_panel_;
    std::unique_ptr<CDlgInfo> notice_;  // the notice pop-up (a window of its own)
    // Failures of files of every work area, gathered into the pop-up's one notice.
    WriteFailureNotices failures_;
    std::unique_ptr<CLeftViewDlg> left_pane_;
    std::unique_ptr<ui::Window> device_tree_;  // goes before devices_
    // The device object manager; lives between the log-in and the shut-down.
    std::unique_ptr<DeviceLayer> devices_;
    std::unique_ptr<emap::CDlgMapMng> map_;    // goes before devices_
    liveview::LiveViewPtr live_view_;          // before devices_ goes: it stops its streams
    std::unique_ptr<ptz::PtzLink> ptz_link_;   // the PTZ panel's (manager and grid)
    std::unique_ptr<ptz::CPTZWnd> ptz_panel_;  // in the left pane; goes with the live view
    std::unique_ptr<devtree::PreviewPanes> tree_panes_;  // the tree commands' view of the grid
    playback::SearchBarPtr search_bar_;                  // in the left pane; read by the playback
    playback::PlaybackViewPtr playback_view_;  // before devices_ goes: it stops its playbacks
    std::unique_ptr<devtree::PlaybackWindows> tree_playback_;  // the tree's view of it
    QWidget* work_stack_ = nullptr;  // the frame's: the live view and the playback
    int mode_ = 0;
    ManagerAlarmSource alarm_source_;
    DatabaseDirectory alarm_directory_{agent_};
    std::unique_ptr<AlarmSound> alarm_sound_;  // outlives the sink's use (worker stopped first)
    std::unique_ptr<PanelAlarmSink> alarm_sink_;
    bool net_started_ = false;
};

}  // namespace app
