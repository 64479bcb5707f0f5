#include "app_host.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "NET_CU_API.h"
#include "alarm_info_dlg.h"
#include "left_view_dlg.h"
#include "local_options_page.h"
#include "local_param_dlg.h"
#include "local_paths.h"
#include "device_layer.h"
#include "type_texts.h"
#include "crash/crash_report.h"
#include "ipc/copy_data.h"
#include "ipc/named_mutex.h"
#include "param_fields.h"
#include "language.h"
#include "ui/ui_locale.h"
#include "about_dlg.h"
#include "dlg_info.h"
#include "grid_events.h"
#include "live_view.h"
#include "playback_view.h"
#include "ptz_mgr_link.h"
#include "ptz_wnd.h"
#include "request_runner.h"
#include "map_mng_dlg.h"
#include "query_log_dlg.h"
#include "file_mgr_dlg.h"
#include "left_records.h"
#include "log/log_tool.h"
#include "login_dialogs.h"
#include "main_frame.h"
#include "self_exec.h"
#include "splash_wnd.h"
#include "system_config.h"
#include "tool_bar_dlg.h"
#include "dev_tree_commands.h"
#include "tree_panes.h"
#include "ui/ui_message_box.h"
#include "ui/ui_skin.h"
#include "ui/ui_termination.h"
#include "ui/queued_call.h"

namespace app {
namespace {

void log_line(int level, const char* text, int line = __builtin_LINE()) {
    LogTool::WriteLog(0, level, "OculantHost", line, "%s", text);
}

}  // namespace

OculantHost::OculantHost(AppFolders folders) : folders_(std::move(folders)) {
    agent_.SetDatabaseFolder(folders_.data);
}

OculantHost::~OculantHost() {
    DeviceLayer::SetTreeWindow(nullptr);
    if (frame_) frame_->StopAlarmWorker();
    CloseWorkAreas();
    device_tree_.reset();
    devices_.reset();
    left_pane_.reset();
    tool_bar_.reset();
    alarm_panel_.reset();
    if (frame_) frame_->SetNotice(nullptr);
    notice_.reset();
    frame_.reset();
}

void OculantHost::CatchTerminationSignals() {
    ui::on_termination_signal([this] { CloseForSignal(); });
}

void OculantHost::CloseForSignal() {
    log_line(2, "closing on a termination signal");
    if (ui::close_modal()) {
        // A dialog: the same as its Cancel (a modal window that is no dialog,
        // the device manager, closes). Before the frame that ends the start;
        // with the frame the signal goes on once the dialog's loop returned.
        if (frame_) QTimer::singleShot(0, frame_->widget(), [this] { CloseForSignal(); });
        return;
    }
    if (frame_) {
        frame_->confirm_on_close = false;
        frame_->Close();
    } else {
        QApplication::quit();
    }
}

void OculantHost::InstallCrashHandler() {
    std::string error;
    if (!MakeAppFolders(folders_, error)) log_line(1, error.c_str());
    crash::install(folders_.crash(), "oculant");
}

void OculantHost::LoadSettings() {
    CSystemConfig& c = AppConfig();
    c.InitPath();
    ui::Skin skin;
    if (skin.load(c.ProgramFolder + "Skin/Style/NormalBlue.ini"))
        skin.apply(*static_cast<QApplication*>(QCoreApplication::instance()));
}

void OculantHost::LoadLanguage() {
    const CSystemConfig& c = AppConfig();
    InitXmlString(GetLanguageFilePath(c.ProgramFolder, c.Language));
    // Default names of the database the operator never changed follow the language.
    agent_.SetLanguageFiles(GetLanguageFilePaths(c.ProgramFolder));
    // Language 0 is Chinese (the settings file's default), any other English.
    if (c.Language == 0 && !ui::InstallToolkitTranslation(ToolkitLocale(0)))
        log_line(2, "no Chinese translation of the toolkit's own texts (qt6-translations-l10n)");
}

bool OculantHost::AcquireInstance() {
    // The session's lock, then the one that lives with each folder of the user's files.
    instance_ = std::make_unique<ipc::InstanceLock>(kInstanceName);
    bool held = instance_->acquired();
    second_start_ = {};
    // Something at the session lock's name that is no lock file of ours says nothing of another
    // copy: the refusal names it, as it names a folder's.
    if (instance_->state() == ipc::LockState::refused) {
        second_start_.refused = true;
        second_start_.lock = instance_->path();
        second_start_.folder = second_start_.lock.substr(0, second_start_.lock.rfind('/'));
    }
    // Every folder's lock is asked, also once the session's is held elsewhere: the refusal names
    // the folder another copy uses.
    for (const std::string* folder : {&folders_.config, &folders_.data, &folders_.state}) {
        if (folder->empty()) continue;
        data_locks_.push_back(
            std::make_unique<ipc::InstanceLock>(ipc::LockFile{*folder + "/" + kDataLockName}));
        const ipc::InstanceLock& lock = *data_locks_.back();
        if (lock.acquired() || !second_start_.folder.empty()) continue;
        held = false;
        second_start_.folder = *folder;
        second_start_.refused = lock.state() == ipc::LockState::refused;
        second_start_.lock = lock.path();
    }
    if (!held) {
        // A copy of this session over other folders: the folders the session's copy uses are
        // not known here; the settings folder is named, as it is this user's.
        if (second_start_.folder.empty()) second_start_.folder = folders_.config;
        data_locks_.clear();
        instance_.reset();
        log_line(
            2, (second_start_.refused
                    ? "not started: " + second_start_.lock +
                          " is no lock file of this program (a link, a folder, a FIFO or "
                          "another user's file)"
                    : "another copy of the program runs for this user over " + second_start_.folder)
                   .c_str());
        return false;
    }
    // Listen at once, so a second start during the log-in finds us too. The
    // handler runs on the receiver's thread: it only queues the work.
    hand_over_ = std::make_unique<ipc::CopyDataReceiver>(
        kHandOverTitle, [this](uintptr_t kind, std::vector<uint8_t>) -> intptr_t {
            if (kind != kHandOverActivate) return 0;
            ui::queue_call(QCoreApplication::instance(), [this] { BringToFront(); });
            return 1;
        });
    return true;
}

bool OculantHost::HandOverToRunning() {
    intptr_t answer = 0;
    const bool ok = ipc::send_copy_data(kHandOverTitle, kHandOverActivate, "", 0, &answer, 5000);
    log_line(2, ok && answer == 1 ? "handed over to the running copy"
                                  : "the running copy did not answer the hand-over");
    return ok && answer == 1;
}

void OculantHost::TellSecondStart() {
    const std::string text =
        second_start_.refused
            ? config::FillText(GetXmlString(text::kLockRefused), {second_start_.lock})
            : config::FillText(GetXmlString(text::kSecondStart), {second_start_.folder});
    ui::message_box(nullptr, text, GetXmlString(93), ui::MB_OK | ui::MB_ICONWARNING);
}

void OculantHost::ClearLeftFiles() {
    files::LeftFolders folders = files::SettingsFolders(AppConfig());
    folders.own = files::ProgramFolders(folders_.config, folders_.data, folders_.state);
    const files::LeftFiles left = files::ClearLeftFiles(folders);
    for (const base::FolderSweep& f : left.folders) log_line(2, base::sweep_line(f).c_str());
    for (const std::string& line : base::finished_lines(left.recordings)) log_line(2, line.c_str());
}

void OculantHost::BringToFront() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    } else if (frame_) {
        frame_->Activate();
    }
    log_line(2, "a second start asked for the front");
}

bool OculantHost::RunRegistration(Session& session) {
    RegisterController controller(users_, AppConfig());
    CUserRegister dlg(controller);
    if (dlg.do_modal() != ui::IDOK) return false;
    session = controller.session();
    return true;
}

bool OculantHost::RunLogin(Session& session) {
    AutoLoginToken token(folders_.config, folders_.data);
    LoginController controller(users_, AppConfig(), token);
    controller.cloud_error_text = [](int code) { return GetKiroErrorCodeMsg(code); };
    CLoginDlg dlg(controller);
    if (dlg.Run() != ui::IDOK) return false;
    session = controller.session();
    return true;
}

void OculantHost::ShowStartupError(int text_id, const std::string& detail) {
    std::string text = GetXmlString(text_id);
    if (!detail.empty()) text += "\n" + detail;
    log_line(1, text.c_str());
    ui::message_box(nullptr, text, GetXmlString(0), ui::MB_OK | ui::MB_ICONERROR);
}

void OculantHost::StartDeviceLayer() {
    log_line(4, "before NET_CU_INIT");
    NET_CU_INIT();
    log_line(4, "after NET_CU_INIT");
    net_started_ = true;
    devices_ = std::make_unique<DeviceLayer>(agent_, AppConfig(), life_ ? life_->rights().mask : 0);
    if (!devices_->loaded()) log_line(1, "the device records could not be read");
}

QWidget* OculantHost::FrameWidget() const { return frame_ ? frame_->widget() : nullptr; }

void OculantHost::OpenDeviceManagerChecked() {
    const UserRights rights = life_ ? life_->rights() : UserRights{};
    if (!rights.Has(kRightDeviceManage)) {
        ui::message_box(frame_.get(), GetXmlString(2071), GetXmlString(16),
                        ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    if (devices_) devices_->OpenDeviceManager(agent_, rights.mask, FrameWidget());
}

void OculantHost::OpenMap() {
    if (!map_) {
        map_ = std::make_unique<emap::CDlgMapMng>(nullptr, folders_.data + "/MAP");
        map_->device_online = [this](int id) { return devices_ && devices_->IsOnline(id); };
        if (!map_->Restore()) log_line(4, ("no saved map: " + map_->last_error()).c_str());
    }
    std::vector<emap::MapDevice> devices;
    std::vector<AreaTreeNode> tree;
    agent_.GetAreaTree(tree);
    for (const AreaTreeNode& n : tree)
        for (const DeviceData& d : n.devices) devices.push_back({d.DevID, d.ServerName});
    map_->SetDevices(std::move(devices));
    map_->widget()->show();
    map_->widget()->raise();
    map_->widget()->activateWindow();
}

bool OculantHost::CreateMainFrame() {
    frame_ = std::make_unique<MainFrame>();
    frame_->on_help = [this] {
        if (tool_bar_) tool_bar_->OpenManual();
    };
    const std::string skin = AppConfig().ProgramFolder + "Skin/";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (!frame_->Create(FrameParts(skin), screen ? screen->geometry().height() : 768)) return false;
    ShowMainFrame(skin, avail.size());
    StartAlarms();
    if (devices_) devices_->StartAutoLogin();
    return true;
}

// The frame makes its parts in this order: the tool bar, the left pane (whose device tree the
// work area's commands use), the work area, the alarm panel and the status bar.
MainFrameParts OculantHost::FrameParts(const std::string& skin) {
    return MainFrameParts{
        .tool_bar = [this, skin](MainFrame& f, QWidget*) { return MakeToolBar(f, skin); },
        .left_pane = [this, skin](MainFrame& f, QWidget*) { return MakeLeftPane(f, skin); },
        .work_area = [this](MainFrame& f, QWidget* parent) { return MakeWorkArea(f, parent); },
        .bottom_pane = [this, skin](MainFrame& f, QWidget*) { return MakeAlarmPanel(f, skin); },
        .status_bar = [](MainFrame&, QWidget* parent) -> QWidget* {
            return new QStatusBar(parent);
        },
    };
}

QWidget* OculantHost::MakeToolBar(MainFrame& f, const std::string& skin) {
    tool_bar_ = std::make_unique<CToolBarDlg>(&f, AppConfig(), skin, ToolBarCommands());
    if (life_) {
        tool_bar_->SetUserName(life_->session().user);
        tool_bar_->SetUserRights(life_->rights());
    }
    return tool_bar_->widget();
}

ToolBarHost OculantHost::ToolBarCommands() {
    ToolBarHost host;
    host.switch_mode = [this](int mode) { SwitchMode(mode); };
    host.playback_available = devices_ != nullptr;
    if (devices_)
        host.open_device_manager = [this] {
            if (devices_)
                devices_->OpenDeviceManager(agent_, life_ ? life_->rights().mask : 0,
                                            FrameWidget());
        };
    host.open_configuration = [this] { OpenLocalSettings(); };
    if (devices_) host.open_file_manager = [this] { OpenFileManager(); };
    host.open_log_query = [this] {
        logquery::CQueryLogDlg dlg(frame_.get(), agent_);
        dlg.do_modal();
    };
    if (!folders_.data.empty()) host.open_map = [this] { OpenMap(); };
    host.about = [this] {
        CAboutDlg dlg(AppConfig(), frame_.get());
        dlg.do_modal();
    };
    host.restart_for_switch_user = [this] {
        if (life_) life_->RequestRestart();
        if (frame_) {
            frame_->confirm_on_close = false;
            frame_->Close();
        }
    };
    return host;
}

// The local settings (paths, record disks, the other local options); the bar checks the
// configuration right first. A device's remote configuration opens from the device tree.
void OculantHost::OpenLocalSettings() {
    LocalPathEnv env = LocalPathEnv::System(AppConfig());
    env.notice = [this](const std::string& text) {
        if (notice_) notice_->ShowNotice(text);
    };
    CLocalParamDlg dlg(AppConfig(), std::move(env), frame_.get(),
                       [](ui::Window* parent, CSystemConfig& config) {
                           return std::make_unique<pages::CLocalParamOtherDlg>(parent, config);
                       });
    dlg.do_modal();
}

void OculantHost::OpenFileManager() {
    if (!devices_) return;
    files::CFileMgrDlg dlg(frame_.get(), AppConfig(), devices_->FileManagerDevices(),
                           devices_->requests());
    dlg.do_modal();
}

QWidget* OculantHost::MakeLeftPane(MainFrame& f, const std::string& skin) {
    left_pane_ = std::make_unique<CLeftViewDlg>(&f, skin);
    QTreeView* tree = nullptr;
    if (devices_)
        device_tree_ = devices_->MakeTreePanel(left_pane_.get(), agent_, skin, &tree,
                                               [this] { OpenDeviceManagerChecked(); });
    if (device_tree_) left_pane_->SetDeviceTreePanel(device_tree_->widget(), tree);
    SetTreePtzChannel(device_tree_.get(), [this](int dev_id, int channel_id) {
        if (left_pane_) left_pane_->SetPTZChannel(dev_id, channel_id);
    });
    left_pane_->area_name = [this](int id) {
        AreaData a;
        return agent_.GetAreaDataFromID(id, a) ? a.AreaName : std::string();
    };
    if (devices_) {
        search_bar_ = playback::MakeSearchBar(left_pane_.get());
        left_pane_->SetPlaybackBar(playback::SearchBarWidget(*search_bar_));
    }
    left_pane_->SetMode(0);
    if (device_tree_) DeviceLayer::SetTreeWindow(device_tree_->handle());
    return left_pane_->widget();
}

namespace {

// The work area without a device layer.
QWidget* BlackArea(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::black);
    w->setPalette(p);
    return w;
}

}  // namespace

// The work area holds the live view and the playback, one shown by the mode.
QWidget* OculantHost::MakeWorkArea(MainFrame& f, QWidget* parent) {
    if (!devices_) return BlackArea(parent);
    SetUpLiveView(f);
    work_stack_ = new QWidget(parent);
    auto* stack = new QStackedLayout(work_stack_);
    stack->addWidget(liveview::LiveViewWidget(*live_view_));
    if (search_bar_) AddPlaybackView(f, *stack);
    return work_stack_;
}

void OculantHost::SetUpLiveView(MainFrame& f) {
    live_view_ =
        liveview::MakeLiveView(devices_->manager(), &f, liveview::LiveViewLayoutPath(), &failures_);
    // The tree's open, close and drop commands act on the grid's panes.
    tree_panes_ = ConnectTreeToGrid(device_tree_.get(), live_view_.get());
    liveview::SetFullScreenCommand(*live_view_, [&f] { f.ToggleFullScreen(); });
    liveview::SetSidePaneCommands(
        *live_view_, [&f](bool show) { f.ShowLeftView(show); },
        [&f](bool show) { f.ShowBottomView(show); });
    // The panel exists by the time events come (the frame makes all parts first).
    liveview::SetEventLog(
        *live_view_, MakeGridEventLog(alarm_directory_, [this](const std::string& device,
                                                               const std::string& address,
                                                               const std::string& area, int area_id,
                                                               const std::string& time, int text) {
            if (alarm_panel_) alarm_panel_->InsertAlarm(device, address, area, area_id, time, text);
        }));
    MakePtzPanel(AppConfig().ProgramFolder + "Skin/");
    liveview::SetNotice(*live_view_, [this, skin = AppConfig().ProgramFolder + "Skin/"](
                                         int kind, const std::string& path) {
        if (notice_) ShowFileNotice(*notice_, kind, path, skin);
    });
    f.on_full_screen = [this](bool full) {
        if (live_view_) liveview::SetFullScreen(*live_view_, full);
    };
}

void OculantHost::AddPlaybackView(MainFrame& f, QStackedLayout& stack) {
    playback::PlaybackHost host;
    host.notice = [this](const std::string& text) {
        if (notice_) notice_->ShowNotice(text);
    };
    host.failures = &failures_;
    host.file_notice = [this, skin = AppConfig().ProgramFolder + "Skin/"](int kind,
                                                                          const std::string& path) {
        if (notice_) ShowFileNotice(*notice_, kind, path, skin);
    };
    host.show_left_view = [&f](bool show) { f.ShowLeftView(show); };
    host.left_view_shown = [&f] { return f.IsLeftViewShown(); };
    host.selected_channel = TreeSelection(device_tree_.get());
    host.requests = &devices_->requests();
    playback_view_ = playback::MakePlaybackView(devices_->manager(), *search_bar_, &f, host);
    stack.addWidget(playback::PlaybackWidget(*playback_view_));
    tree_playback_ = ConnectTreeToPlayback(device_tree_.get(), playback_view_.get());
    SetTreeWorkArea(device_tree_.get(), [this] { return mode_; });
}

QWidget* OculantHost::MakeAlarmPanel(MainFrame& f, const std::string& skin) {
    alarm_panel_ = std::make_unique<CAlarmInfoDlg>(&f, skin, [this](const AlarmLogRow& r) {
        return WriteAlarmLog(agent_, r.device_name, r.device_address, r.area, r.area_id, r.time,
                             r.text_id);
    });
    return alarm_panel_->widget();
}

void OculantHost::ShowMainFrame(const std::string& skin, QSize size) {
    MainFrame& frame = *frame_;
    // Hidden until a notice comes; it slides up by itself then.
    notice_ = std::make_unique<CDlgInfo>(skin);
    frame.SetNotice(notice_.get());
    frame.set_text(GetXmlString(0));
    frame.on_closed = [] { QTimer::singleShot(0, [] { QApplication::quit(); }); };
    frame.widget()->resize(size);
    frame.widget()->showMaximized();
    frame.Activate();
    CSplashWnd::ShowSplashScreen(frame.widget(), skin, AppConfig().Language);
}

void OculantHost::StartAlarms() {
    if (!alarm_sound_) alarm_sound_ = std::make_unique<AlarmSound>();
    // The marker posts to the live view's handle; the worker stops before the
    // view goes (StopDeviceLayer).
    alarm_sink_ = std::make_unique<PanelAlarmSink>(
        agent_,
        [this](const AlarmEvent& e) {
            // The panel posts the row to the GUI thread itself.
            if (alarm_panel_)
                alarm_panel_->AddAlarmRow(e.device, e.address, e.area, e.time, e.type, e.detail);
        },
        live_view_ ? liveview::AlarmMarker(*live_view_) : MarkPane(),
        // The file as the settings name it now (the worker must not read the
        // settings while the GUI thread may change them).
        [this, file = AppConfig().AlarmFile] { alarm_sound_->Play(file); });
    AlarmTypeTexts types{[](int t) { return GetAlarmTypeString(t); },
                         [](int t) { return GetExceptionTypeString(t); }};
    frame_->StartAlarmWorker(alarm_source_, alarm_directory_, *alarm_sink_, types);
}

void OculantHost::SwitchMode(int mode) {
    if (mode == 1 && !playback_view_) return;
    const int before = mode_;
    mode_ = mode == 1 ? 1 : 0;
    if (work_stack_)
        if (auto* stack = dynamic_cast<QStackedLayout*>(work_stack_->layout()))
            stack->setCurrentIndex(mode_);
    if (left_pane_) left_pane_->SetMode(mode_);
    if (tool_bar_) tool_bar_->ShowMode(mode_);
    if (mode_ == 1 && before != 1) ShowTreePlaybackTip(device_tree_.get());
}

void OculantHost::CloseWorkAreas() {
    ConnectTreeToPlayback(device_tree_.get(), nullptr);
    ConnectTreeToGrid(device_tree_.get(), nullptr);
    tree_playback_.reset();
    tree_panes_.reset();
    playback_view_.reset();
    if (left_pane_ && search_bar_) left_pane_->SetPlaybackBar(nullptr);
    search_bar_.reset();
    if (left_pane_ && ptz_panel_) left_pane_->SetPtzPanel(nullptr, {});
    ptz_panel_.reset();
    ptz_link_.reset();
    live_view_.reset();
}

void OculantHost::MakePtzPanel(const std::string& skin) {
    if (!left_pane_ || !live_view_ || !devices_) return;
    auto selected = [this](int* device, int* channel) {
        return live_view_ && liveview::SelectedChannel(*live_view_, device, channel);
    };
    // Commands are queued per device by the manager; their answers come back
    // through the toolkit's event loop.
    ptz_link_ =
        ptz::MakeMgrLink(devices_->manager(), selected, config::ThreadRunner::QtEventLoop());
    // Its reads run on the pages' request worker, which outlives the panel
    // (the panel goes with the work areas, the worker with the device layer).
    ptz_panel_ =
        std::make_unique<ptz::CPTZWnd>(left_pane_.get(), skin, *ptz_link_, devices_->requests());
    left_pane_->selected_pane = selected;
    left_pane_->SetPtzPanel(ptz_panel_->widget(), [this](int device, int channel) {
        if (ptz_panel_) ptz_panel_->SetDevChannel(device, channel);
    });
    // The grid's selection goes to the left pane as its message (1651).
    liveview::SetPaneSelected(*live_view_, [this] {
        if (left_pane_) left_pane_->post_message(CLeftViewDlg::WM_PANE_SELECTED);
    });
}

bool OculantHost::SaveSettings() { return AppConfig().SavePath(); }

void OculantHost::FreeQueuedAlarms() { DeviceLayer::FreeQueuedAlarms(); }

void OculantHost::StopDeviceLayer() {
    if (frame_) frame_->StopAlarmWorker();
    // The manager logs its devices out through the library: before its release.
    DeviceLayer::SetTreeWindow(nullptr);
    CloseWorkAreas();
    device_tree_.reset();
    devices_.reset();
    if (net_started_) NET_CU_RELEASE();
    net_started_ = false;
}

void OculantHost::ReleaseInstance() {
    hand_over_.reset();
    data_locks_.clear();
    instance_.reset();
}

bool OculantHost::StartNewCopy() {
    std::string error;
    const std::string path = RealExecutablePath();
    if (path.empty() || StartProgram(path, OwnArguments(), error) < 0) {
        log_line(1, ("restart failed: " + error).c_str());
        return false;
    }
    return true;
}

}  // namespace app
