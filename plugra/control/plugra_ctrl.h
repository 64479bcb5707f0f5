// CPlugraCtrl: the browser control. A page configures it through the dispatch interface
// (plugra_dispatch.h) and hears from it through the events; both run on the GUI thread.
// Worker threads (LAN search, plays) never fire events or touch a widget: they post a
// custom message to the control's window, and the window procedure fires the event on the
// GUI thread.
//
// The control's window is a native window of the program that hosts it (a top-level Qt
// window of the host); the main window is its child. Everything here is GUI-thread only
// unless a member says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "plugra_dispatch.h"

struct NativeWindow;
class QWidget;
namespace plugra {
class CMainDlg;
class CtrlMainOwner;
class StorageFolder;
class LiveStarts;
struct LivePlayJob;
struct RemotePlayback;
struct SearchJob;
struct AutoPlayJob;
struct P2PCalls;
// What a status of the P2P client says about a play (window, kind, pane, stream, channel).
struct StatusRecord {
    NativeWindow* window = nullptr;
    int kind = 0, pane = 0, stream = 0, channel = 0;
};
}  // namespace plugra
namespace ui {
class Window;
}
struct p2p_handle;
struct p2p_record_page_t;
struct p2p_create_param_t;
struct p2p_play_param_t;
struct DirectOpenParam;

// Custom messages of the control's window.
inline constexpr uint32_t PLUGRA_WM_IPCNUM = 0x0400 + 100;        // LAN search answers queued
inline constexpr uint32_t PLUGRA_WM_PLAYSTATUS = 0x0400 + 101;    // wParam: status
inline constexpr uint32_t PLUGRA_WM_STOPPLAY = 0x0400 + 105;      // wParam: window key
inline constexpr uint32_t PLUGRA_WM_PLAYSTARTED = 0x0400 + 106;   // tool bars for a started play
inline constexpr uint32_t PLUGRA_WM_FINISHSEARCH = 0x0400 + 107;  // wParam: 1 found, 0 none
inline constexpr uint32_t PLUGRA_WM_SEARCHFAILED = 0x0400 + 108;
// The remote search worker handed its results over (wParam: the search's generation).
inline constexpr uint32_t PLUGRA_WM_SEARCHRESULTS = 0x0400 + 123;
// Posted by the main window to the control: the events it asks the control to fire.
inline constexpr uint32_t PLUGRA_WM_CLICKBTNTOPLAY = 0x0400 + 102;
inline constexpr uint32_t PLUGRA_WM_CAPTURESTATUS = 0x0400 + 104;  // wParam 0 or -1
inline constexpr uint32_t PLUGRA_WM_POPDELETEDLG = 0x0400 + 109;
inline constexpr uint32_t PLUGRA_WM_RECORDFAILED = 0x0400 + 110;  // a recording did not start

// The control file's version.
inline constexpr uint16_t kPlugraVersion[4] = {1, 0, 0, 1};

// Play types (SelectType).
enum PlugraPlayType {
    PLAY_NONE = -1,
    PLAY_DIRECT = 0,
    PLAY_P2P_LIVE = 1,
    PLAY_LOCAL_FILE = 2,
    PLAY_MULTI_SCREEN = 3,
    PLAY_REMOTE = 4,
};

// The main window as the control sees it. The control creates one through the factory
// installed with CPlugraCtrl::set_main_window_factory (the suite's CMainDlg once linked;
// a plain child window otherwise) and calls only these members on it.
class PLUGRA_API PlugraMainWindow {
public:
    virtual ~PlugraMainWindow() = default;
    virtual void SetP2PType(int type) = 0;
    virtual void ResizeMultiView(int width, int height) = 0;
    virtual void PtzControl(int command) = 0;
    virtual void StopAllPlay() = 0;
    // Moves the main window over the control's whole client area.
    virtual void MoveTo(int width, int height) = 0;
    // The live view's video window (single-view plays draw into it); null when none.
    virtual NativeWindow* LiveVideoWindow() const = 0;
    // After every member call: the main window's copy of the control's values is renewed.
    virtual void Refresh() {}
    // The single view's direct-device stream (a device-library handle; 0 for none).
    virtual void SetDirectHandle(uint32_t) {}
    virtual uint32_t DirectHandle() const { return 0; }
    // The single view's P2P live play (the interface's handle of that play; null for none).
    virtual void SetLivePlay(p2p_handle*) {}
    virtual p2p_handle* LivePlay() const { return nullptr; }
    // The suite's main window and the control's side of it (null for a stand-in).
    virtual plugra::CMainDlg* Dlg() const { return nullptr; }
    virtual plugra::CtrlMainOwner* Link() const { return nullptr; }
    // A modal view of the main window (full screen) runs; CloseModals ends it (its loop
    // returns once the current event is handled).
    virtual bool InModal() const { return false; }
    virtual void CloseModals() {}
};

class PLUGRA_API CPlugraCtrl {
public:
    struct Options {
        // Folder of storagefilepath.ini (the control's settings file).
        std::string settings_folder;
        // The control's file version, as four 16-bit words.
        uint16_t version[4] = {kPlugraVersion[0], kPlugraVersion[1], kPlugraVersion[2],
                               kPlugraVersion[3]};
        // Folders under which the page may set the storage folder without the user's pick.
        std::vector<std::string> storage_bases;
        // How long a play waits for the platform log-in.
        int login_wait_ms = 20000;
        // How long a live start may go without a status before TimeOut (timer 1).
        int live_start_timeout_ms = 20000;
        // The origin of the page the control serves (normal form; none for no page): its
        // files lie in its origin's folder of the storage folder (StorageFolder::SetOrigin).
        std::string origin;
    };
    using EventSink = std::function<void(const plugra::DispEvent& ev, const plugra::Variant& arg)>;
    using MainWindowFactory = std::function<std::unique_ptr<PlugraMainWindow>(
        CPlugraCtrl& owner, QWidget* parent, int play_type, int p2p_type)>;

    explicit CPlugraCtrl(Options options);
    ~CPlugraCtrl();
    CPlugraCtrl(const CPlugraCtrl&) = delete;
    CPlugraCtrl& operator=(const CPlugraCtrl&) = delete;

    // The control's window: the host shows it and sizes it.
    QWidget* widget() const;
    ui::Window* window() const;
    NativeWindow* handle() const;

    // Where events go (the host's page connection). Called on the GUI thread, never under a
    // lock of the control; the sink may call members again.
    void set_event_sink(EventSink sink);
    static void set_main_window_factory(MainWindowFactory factory);

    // The one entry for every member: checks the arguments against the table, then runs
    // the handler. A property is read with no argument and written with one. Returns the
    // error text ("" on success); *result gets the member's result.
    std::string Invoke(const plugra::DispMember& m, std::span<const plugra::Variant> args,
                       plugra::Variant* result);
    std::string Invoke(std::string_view name, std::span<const plugra::Variant> args,
                       plugra::Variant* result);
    // The same with the outcome (error text, result) given to `answer`: at once, or, for a
    // member that waits for the user (BrowseDir: its folder picker runs without a loop of its
    // own), when it is done. A control destroyed first gives no answer.
    using Answer = std::function<void(const std::string& error, const plugra::Variant& result)>;
    void Invoke(const plugra::DispMember& m, std::span<const plugra::Variant> args, Answer answer);

    // Fires an event to the page (GUI thread).
    void FireEvent(int dispid, const plugra::Variant& arg = {});

    // Lifetime, for the host. While a member runs or a full-screen view of the control runs
    // its loop, the control's frames are on the stack: it is busy and must not be destroyed.
    // CloseModals ends the modal windows (the folder picker too, which has no loop); the idle
    // hook is called (GUI thread) each time the control stops being busy.
    bool Busy() const;
    void set_idle_hook(std::function<void()> hook);
    void CloseModals();
    // The main window enters (true) or has left (false) a modal loop.
    void ModalLoop(bool entering);

    // --- members of the dispatch interface (GUI thread) ---
    std::string GetUser() const { return m_User; }
    void SetUser(const std::string& v) { m_User = v; }
    std::string GetPassWord() const { return {}; }  // write-only: the page reads nothing back
    void SetPassWord(const std::string& v);
    std::string GetUrl() const { return m_Url; }
    void SetUrl(const std::string& v) { m_Url = v; }
    bool InitModule(uint16_t mode);
    int32_t IsUpdateOcx(int32_t verMS_H, int16_t verMS_L, int16_t verLS_H, int16_t verLS_L) const;
    void Search();
    void StopSearch();
    void SelectType(int32_t type);
    std::string GetVersion() const;
    void SetControlWidthAndHeight(int32_t width, int32_t height);
    void SetControlWidthAndHeight_Auto(int32_t width, int32_t height);
    void SetLangType(int32_t type);
    void ReleaseRec();
    void SetP2PType(int32_t type);
    void SetNEWP2P_LoginPathformPram(const std::string& user, const std::string& address);
    void SetNEWP2P_LoginDevParam(const std::string& id, const std::string& user,
                                 const std::string& password, int32_t port);
    void SetNEWP2P_ImageName(const std::string& name);
    void SetSearchParam(const std::string& id, uint16_t channel, uint16_t video_type, uint16_t year,
                        uint16_t month, uint16_t day, uint16_t stream);
    int32_t GetFileTotalTime() const;
    void PtzControl(int32_t command);
    void InitOCX();
    void DeInitOCX();
    // P2P set-up (the process-wide client) and the single-view live start.
    void StartNewp2p();
    int32_t AutoPlay();
    // A status of the P2P client, on the GUI thread, with the record it came with.
    void OnP2PStatus(int status, const std::optional<plugra::StatusRecord>& record);
    // Live play over the P2P interface (plugra_live.cpp).
    void StartPlay();
    int32_t ClickVideoToPlay();
    void MultiScreenAutoPlay();
    void StartMixingRealPlay(uint16_t channel_id, uint16_t stream_id, uint16_t total_channels);
    void SetDisChName(const std::string& name);
    void setDefinitionNames(const std::string& fluency, const std::string& base,
                            const std::string& high);
    // Starts or stops the loading animation of the pane that shows `window` (play type 3).
    bool MultiScreenView_PictureEx(bool start, NativeWindow* window);
    // WM_TIMER of the control's window.
    void OnTimer(int id);
    // Any thread whose work the control joins before it goes: runs fn on the GUI thread,
    // queued on the toolkit's event loop (dropped when the control's window is gone).
    void PostToGui(std::function<void(CPlugraCtrl&)> fn);
    // Remote playback's statuses (-12, 1024) and timers, handed on by the live side.
    void OnPlaybackStatus(int status);
    void OnPlaybackTimer(int id);
    // Local records and captures under the storage folder.
    void SetSavePathFile(const std::string& folder);
    std::string GetFilePath() const;
    void BrowseDir();
    void OpenFolder(const std::string& folder);
    // flag 1 (or the record playing) closes the playing local record file first.
    void DeleteFilePath(const std::string& rec, const std::string& pic, int flag = 0);
    int32_t DeleteJpg(const std::string& pic);
    void SetNumForOnePage(int32_t n);
    std::string ShowPicBox();
    std::string ShowNextPagePic();
    std::string SearchRecVideo(const std::string& start, const std::string& end);
    std::string ShowCapture();
    std::string ShowNextPageCapture();
    std::string SearchCapture(const std::string& start, const std::string& end);
    // Remote playback of a day's recordings (play type 4) and the local record play
    // (plugra_remote_playback.cpp).
    void SearchPlaybackVideo();
    void StartPlayback();
    void StopPlayback();
    void ClickPicToPlay(const std::string& file);
    // The main window's remote-playback seeks report here (GUI thread).
    void OnRemoteSeekDone();
    void SetPlayingRecord(int span_index);
    void StopPlaybackTimer();
    void SetCurrentPlaybackTime(time_t t);
    // The search worker hands a finished search to the GUI thread (page null: it failed).
    void DeliverSearch(uint64_t generation, const p2p_record_page_t* page);
    plugra::RemotePlayback& remote_playback() const { return *rp_; }
    // The local record file ClickPicToPlay opened (resolved inside the storage folder).
    std::string LocalRecordFile() const;

    // --- state, for the members above and for tests (GUI thread) ---
    int m_nChannel = 1;
    std::string m_strAutoPlayIp;
    int m_nHttpPort = 0, m_nRtspPort = 0;
    std::string m_strAutoPlayUser, m_strAutoPlayPwd;
    std::string m_strSelectSn;
    int m_nStreamQuality = 2;
    int m_nMultiPlayType = -1;
    int m_nPlayType = PLAY_DIRECT;
    int m_nWidth = 0, m_nHeight = 0;
    int m_bPlayStarted = 0;
    int m_nP2PType;  // the newp2p client (P2P_TYPE_NEWP2P) from construction on
    std::string m_strPathformUser, m_strPathformAddr;
    std::string m_strDevId, m_strDevUser, m_strDevPwd;  // m_strDevPwd is wiped when replaced
    int m_nDevPort = 0;
    std::string m_strImageName = "T";
    std::string m_strStoragePath;
    int m_nLangType = 0;
    // Live play state: the offer flags ([0] stream 2, [1] stream 1, [2] stream 0), the pane
    // channel slots (channel + 1), the multi-screen start counter, the combined-play values
    // and the window a starting play draws into.
    std::array<uint8_t, 3> m_StreamOffer{};
    std::array<int, 4> m_nPaneChannel{};
    int m_nMultiStart = 0;
    int m_nMixChannelId = 0, m_nMixStreamId = 0, m_nMixTotal = 0;
    NativeWindow* m_hMixWnd = nullptr;
    NativeWindow* m_hVideoWnd = nullptr;
    struct SearchParam {
        uint16_t channel = 0, video_type = 0, year = 0, month = 0, day = 0, stream = 0;
    } m_SearchParam;
    PlugraMainWindow* main_window() const;
    plugra::StorageFolder& storage_folder() const;
    int lan_search_threads() const;
    // Starts that have not had their outcome yet.
    size_t live_starts_pending() const;

    // Window procedure of the control's custom messages (GUI thread).
    intptr_t OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);
    // WM_SIZE of the control's window.
    void OnSize(int width, int height);

private:
    void DirectPlay();
    // AutoPlay's P2P play, its worker and the worker's log-in (plugra_ctrl.cpp).
    void P2PAutoPlay();
    void RunAutoPlay(std::stop_token stop, plugra::AutoPlayJob& job);
    bool AutoPlayOffer(std::stop_token stop, plugra::AutoPlayJob& job, const plugra::P2PCalls& api,
                       const std::function<void(int)>& status, uint8_t offered[3]);
    // The live side (plugra_live.cpp).
    plugra::CMainDlg* Dlg() const;
    plugra::CtrlMainOwner* Link() const;
    void StartWorker(std::function<void(std::stop_token)> fn);
    void OnLiveStatus(int status, const std::optional<plugra::StatusRecord>& record,
                      bool outcome = false);
    // The direct-device stream a worker opened: the main window keeps it, or it is closed.
    void KeepDirectHandle(uint32_t h);
    void OnPlayEnded(NativeWindow* window);
    void OnPlayStarted(intptr_t packed);
    void OnLiveTimeout();
    void ApplyOffer(const uint8_t offered[3], bool enable_buttons);
    plugra::LiveStarts& starts();
    void ArmStarts(const std::vector<uint64_t>& ids);
    void RearmLiveTimer();
    void FailStarts(const std::vector<uint64_t>& ids, int status, NativeWindow* window);
    void DropStarts();
    // StartPlay's worker and its steps.
    void RunLivePlay(std::stop_token stop, plugra::LivePlayJob& job);
    std::optional<int> LiveQuality(std::stop_token stop, plugra::LivePlayJob& job,
                                   const std::function<void(int)>& fail);
    void StartLiveIn(const plugra::LivePlayJob& job, p2p_play_param_t& play, NativeWindow* window,
                     int pane, int channel, uint64_t id);
    void RetireMain();
    // The answer of the member that runs, taken by a member that answers later.
    Answer LaterAnswer();
    class BusyScope {
    public:
        explicit BusyScope(CPlugraCtrl& ctrl);
        ~BusyScope();

    private:
        CPlugraCtrl& ctrl_;
    };
    void StartLoadingAnimation(NativeWindow* window);
    void ReleaseLive();
    // The recordings of the control's P2P plays end and take their final names.
    void EndP2PRecordings();
    void ClickVideoToPlayThread(NativeWindow* video);
    // The device library's open record from the auto-play values.
    DirectOpenParam DirectParam() const;
    const p2p_create_param_t& CreateRecord() const;
    // Remote playback (plugra_remote_playback.cpp).
    // SearchPlaybackVideo's steps, its worker and the worker's log-in.
    void ClearSearchedDay(plugra::CMainDlg* main);
    void ShowSearchStart(plugra::CMainDlg* main);
    std::shared_ptr<plugra::SearchJob> BeginSearch();
    void RunSearch(std::stop_token stop, plugra::RemotePlayback& rp, plugra::SearchJob& job);
    bool SearchLogin(std::stop_token stop, plugra::SearchJob& job);
    void OnSearchDelivered(uint64_t generation);
    void StartPlayBackVideo();
    void ShowPlaybackPosition();
    void MoveToResult(int index);
    void EndRemotePlayback();
    void StopRemoteVideo();
    bool MakeCover(const std::string& record, const std::string& cover);

    std::string m_User, m_PassWord, m_Url;  // m_PassWord is wiped when replaced
    Options options_;
    EventSink sink_;
    struct Impl;
    std::unique_ptr<Impl> d_;
    std::unique_ptr<plugra::RemotePlayback> rp_;
};

namespace base {
class LogOutlet;
}
// Where the control's trace lines go (nothing until the host installs a sink).
PLUGRA_API base::LogOutlet& plugra_log();

// The process-wide P2P client handle, or null.
PLUGRA_API p2p_handle* plugra_p2p_handle();
// Start and stop of the control module: the device library's start (with its setting) and
// stop. The host calls them once, around everything else.
PLUGRA_API void plugra_module_start();
PLUGRA_API void plugra_module_stop();

namespace plugra {
// Makes the suite's main window (CMainDlg over the files of `module_folder`) the one every
// control creates (the host installs it at start; without it a plain child window stands in).
PLUGRA_API void plugra_use_main_dlg(std::string module_folder);
}  // namespace plugra

// Path of the settings file in a folder.
PLUGRA_API std::string plugra_settings_file(const std::string& folder);
