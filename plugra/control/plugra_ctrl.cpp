#include "plugra_ctrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <cstring>

#include "base/kv_file.h"
#include "base/log_sink.h"
#include "base/secret_wipe.h"
#include "base/text_cut.h"
#include "quorin.h"
#include "lan_search.h"
#include "plugra_live.h"
#include "lantra.h"
#include "local_storage.h"
#include "main_dlg.h"
#include "plugra_remote_playback.h"
#include "storage_folder.h"
#include "ui/ui_window.h"

namespace {

// Process-wide P2P state shared by every control of the process. The handle is created and
// released on GUI threads; play workers read it and the flags, so all three are atomic.
std::atomic<p2p_handle_t*> m_newp2pLiveContext{nullptr};
std::atomic<bool> g_platform_logged_in{false}, g_device_logged_in{false};

// The platform log-in event (auto-reset): signalled by the status callback on the client's
// thread, waited for by play workers.
struct LoginEvent {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool signalled = false;  // guarded by mutex
    void set() {
        {
            std::lock_guard lock(mutex);
            signalled = true;
        }
        cv.notify_all();
    }
    void reset() {
        std::lock_guard lock(mutex);
        signalled = false;
    }
    // True when signalled within ms (and consumes it); false on time-out or stop.
    bool wait(std::stop_token stop, int ms) {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [&] { return signalled; }))
            return false;
        signalled = false;
        return true;
    }
};
base::LogOutlet& plugra_log_outlet() {
    static base::DiscardSink discard;
    static base::LogOutlet outlet(&discard);
    return outlet;
}

LoginEvent& login_event() {
    static LoginEvent e;
    return e;
}

// The client's status callback: runs on the client's threads. The context is the control's
// window handle (an id: a control that is gone makes the hand-over a no-op), so the callback
// touches no control member; it signals the process-wide log-in event and hands the status
// and its record to the control's GUI thread. A record of zeros says nothing about a play.
void p2p_status(HWND, int status, p2p_status_t* r, void* context) {
    if (!context) return;
    if (status == NEWP2P_STATUS_PLATFORM_LOGGED_IN) login_event().set();
    std::optional<plugra::StatusRecord> record;
    if (r && (r->window || r->kind || r->pane || r->stream || r->channel))
        record = plugra::StatusRecord{r->window, r->kind, r->pane, r->stream, r->channel};
    plugra::on_control(static_cast<HWND>(context),
                       [status, record](CPlugraCtrl& c) { c.OnP2PStatus(status, record); });
}

}  // namespace

namespace plugra::p2p {
std::atomic<p2p_handle_t*>& context() { return m_newp2pLiveContext; }
std::atomic<bool>& platform_logged_in() { return g_platform_logged_in; }
std::atomic<bool>& device_logged_in() { return g_device_logged_in; }
p2p_status_cb status_callback() { return &p2p_status; }
void reset_platform_login() { login_event().reset(); }
bool wait_platform_login(std::stop_token stop, int ms) { return login_event().wait(stop, ms); }
}  // namespace plugra::p2p

namespace {

CPlugraCtrl::MainWindowFactory& main_window_factory() {
    static CPlugraCtrl::MainWindowFactory factory;
    return factory;
}

// The control's own window: grey, and the window procedure of its custom messages.
class ControlWindow : public ui::Window {
public:
    explicit ControlWindow(CPlugraCtrl& ctrl) : ctrl_(ctrl) {}
    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override {
        if ((msg >= PLUGRA_WM_IPCNUM && msg <= PLUGRA_WM_SEARCHFAILED) ||
            msg == PLUGRA_WM_POPDELETEDLG || msg == PLUGRA_WM_SEARCHRESULTS)
            return ctrl_.OnMessage(msg, wparam, lparam);
        if (msg == ui::WM_TIMER) {
            ctrl_.OnTimer(int(wparam));
            return 0;
        }
        return ui::Window::window_proc(msg, wparam, lparam);
    }
    // Painted on every request.
    void on_paint(QPainter& p) override { p.fillRect(widget()->rect(), QColor(123, 123, 123)); }
    void on_size(int w, int h) override { ctrl_.OnSize(w, h); }
    CPlugraCtrl& ctrl() { return ctrl_; }

private:
    CPlugraCtrl& ctrl_;
};

// The main window until the suite's main window is linked in: an empty child that covers
// the control's client area.
class PlainMainWindow : public PlugraMainWindow {
public:
    explicit PlainMainWindow(ui::Window* parent) : video_(parent) {
        video_.widget()->setObjectName("PlugraMainWindow");
        video_.widget()->resize(parent->widget()->size());
        video_.show();
    }
    void SetP2PType(int) override {}
    void ResizeMultiView(int, int) override {}
    void PtzControl(int) override {}
    void StopAllPlay() override {}
    void MoveTo(int w, int h) override { video_.widget()->setGeometry(0, 0, w, h); }
    NativeWindow* LiveVideoWindow() const override { return video_.handle(); }

private:
    ui::Window video_;
};

void write_settings(const std::string& path, const std::string& dir, int lang) {
    const std::string text =
        "[FilePath]\nDir=" + dir + "\n[Lang]\nType=" + std::to_string(lang) + "\n";
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace

std::string plugra_settings_file(const std::string& folder) {
    return folder + "/storagefilepath.ini";
}

bool plugra::on_control(HWND owner, std::function<void(CPlugraCtrl&)> call) {
    return ui::invoke_later(owner, [call = std::move(call)](ui::Window& w) {
        if (auto* control = dynamic_cast<ControlWindow*>(&w)) call(control->ctrl());
    });
}

struct CPlugraCtrl::Impl {
    std::unique_ptr<ControlWindow> window;
    std::unique_ptr<plugra::CLanSearch> search;
    std::unique_ptr<PlugraMainWindow> main;
    std::unique_ptr<plugra::StorageFolder> folder;
    std::unique_ptr<plugra::CLocalStorage> storage;
    p2p_handle_t* single_view_play = nullptr;  // GUI thread
    // Play workers; each is asked to stop and joined when the control goes.
    std::vector<std::jthread> workers;
    p2p_create_param_t create;  // the create record (GUI thread); its password is wiped
};

const p2p_create_param_t& CPlugraCtrl::CreateRecord() const { return d_->create; }
p2p_handle_t*& CPlugraCtrl::SingleViewPlay() { return d_->single_view_play; }
plugra::CMainDlg* CPlugraCtrl::Dlg() const { return d_->main ? d_->main->Dlg() : nullptr; }
plugra::CtrlMainOwner* CPlugraCtrl::Link() const { return d_->main ? d_->main->Link() : nullptr; }

void CPlugraCtrl::StartWorker(std::function<void(std::stop_token)> fn) {
    std::erase_if(d_->workers, [](std::jthread& t) { return !t.joinable(); });
    d_->workers.emplace_back(std::move(fn));
}

void CPlugraCtrl::PostToGui(std::function<void(CPlugraCtrl&)> fn) {
    plugra::on_control(handle(), std::move(fn));
}

CPlugraCtrl::CPlugraCtrl(Options options)
    : options_(std::move(options)), d_(new Impl), rp_(new plugra::RemotePlayback) {
    d_->window = std::make_unique<ControlWindow>(*this);
    ui::Window* w = d_->window.get();
    d_->search = std::make_unique<plugra::CLanSearch>([w] { w->post_message(PLUGRA_WM_IPCNUM); });
    d_->folder =
        std::make_unique<plugra::StorageFolder>(options_.settings_folder, options_.storage_bases);
    d_->storage = std::make_unique<plugra::CLocalStorage>(*d_->folder);
    d_->storage->make_cover = [this](const std::string& record, const std::string& cover) {
        return MakeCover(record, cover);
    };
    base::KvText ini;
    if (base::kv_read_file(plugra_settings_file(options_.settings_folder), &ini, 64 * 1024) ==
        base::KvRead::Ok) {
        if (const std::string* dir = ini.find("Dir", "FilePath"))
            m_strStoragePath = dir->substr(0, 511);
        if (const std::string* lang = ini.find("Type", "Lang"))
            m_nLangType = std::atoi(lang->c_str());
    }
}

CPlugraCtrl::~CPlugraCtrl() {
    EndRemotePlayback();
    for (auto& w : d_->workers) w.request_stop();
    d_->workers.clear();  // joins them
    d_->search.reset();   // stops and joins the receive thread before the window goes
    if (d_->main) d_->main->StopAllPlay();
    d_->main.reset();
    DeInitOCX();
    base::wipe(m_PassWord);
    base::wipe(m_strDevPwd);
    base::wipe(m_strAutoPlayPwd);
    base::wipe(d_->create.device_password);
}

QWidget* CPlugraCtrl::widget() const { return d_->window->widget(); }
ui::Window* CPlugraCtrl::window() const { return d_->window.get(); }
p2p_handle* plugra_p2p_handle() { return m_newp2pLiveContext; }

void plugra_module_start() {
    Quorin_Startup();
    Quorin_SetOption(5, -1, 3);
}
void plugra_module_stop() { Quorin_Cleanup(); }
NativeWindow* CPlugraCtrl::handle() const { return d_->window->handle(); }
PlugraMainWindow* CPlugraCtrl::main_window() const { return d_->main.get(); }
plugra::StorageFolder& CPlugraCtrl::storage_folder() const { return *d_->folder; }
int CPlugraCtrl::lan_search_threads() const { return d_->search->thread_running() ? 1 : 0; }

void CPlugraCtrl::set_event_sink(EventSink sink) { sink_ = std::move(sink); }
void CPlugraCtrl::set_main_window_factory(MainWindowFactory factory) {
    main_window_factory() = std::move(factory);
}

std::string CPlugraCtrl::Invoke(const plugra::DispMember& m, std::span<const plugra::Variant> args,
                                plugra::Variant* result) {
    std::string err = plugra::check_arguments(m, args);
    if (!err.empty()) return err;
    if (!m.handler) return std::string(m.name) + " is not available in this build";
    plugra::Variant r = m.handler(*this, args);
    if (result) *result = std::move(r);
    if (d_->main) d_->main->Refresh();
    return {};
}

std::string CPlugraCtrl::Invoke(std::string_view name, std::span<const plugra::Variant> args,
                                plugra::Variant* result) {
    const plugra::DispMember* m = plugra::find_member(name);
    if (!m) return "unknown member " + std::string(name);
    return Invoke(*m, args, result);
}

void CPlugraCtrl::FireEvent(int dispid, const plugra::Variant& arg) {
    const plugra::DispEvent* ev = plugra::find_event(dispid);
    if (ev && sink_) sink_(*ev, arg);
}

void CPlugraCtrl::SetPassWord(const std::string& v) {
    base::wipe(m_PassWord);
    m_PassWord = v;
}

bool CPlugraCtrl::InitModule(uint16_t) {
    if (d_->main) return true;
    auto& factory = main_window_factory();
    d_->main = factory ? factory(*this, widget(), m_nPlayType, m_nP2PType)
                       : std::make_unique<PlainMainWindow>(d_->window.get());
    if (d_->main) d_->main->SetP2PType(m_nP2PType);
    return true;
}

int32_t CPlugraCtrl::IsUpdateOcx(int32_t verMS_H, int16_t verMS_L, int16_t verLS_H,
                                 int16_t verLS_L) const {
    auto pair = [](uint16_t hi, uint16_t lo) { return (uint32_t(hi) << 16) | lo; };
    const uint64_t given = (uint64_t(pair(uint16_t(verMS_H), uint16_t(verMS_L))) << 32) |
                           pair(uint16_t(verLS_H), uint16_t(verLS_L));
    const uint16_t* v = options_.version;
    const uint64_t mine = (uint64_t(pair(v[0], v[1])) << 32) | pair(v[2], v[3]);
    return given > mine ? 1 : 0;
}

std::string CPlugraCtrl::GetVersion() const {
    const uint16_t* v = options_.version;
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
    return text;
}

void CPlugraCtrl::Search() { d_->search->search(); }
void CPlugraCtrl::StopSearch() { d_->search->stop(); }

void CPlugraCtrl::SelectType(int32_t type) {
    if (type == m_nPlayType) return;
    EndRemotePlayback();
    if (d_->main) {
        d_->main->StopAllPlay();
        d_->main.reset();
    }
    m_nPlayType = type;
    InitModule(0);
}

void CPlugraCtrl::SetControlWidthAndHeight(int32_t width, int32_t height) {
    m_nWidth = width + 2;
    m_nHeight = height;
    if (m_nWidth > 0 && m_nHeight > 0)
        widget()->resize(std::min(m_nWidth, 8192), std::min(m_nHeight, 8192));
}

void CPlugraCtrl::SetControlWidthAndHeight_Auto(int32_t width, int32_t height) {
    m_nWidth = width;
    m_nHeight = height;
    if (width > 0 && height > 0) widget()->resize(std::min(width, 8192), std::min(height, 8192));
    if (d_->main) d_->main->ResizeMultiView(width, height);
}

void CPlugraCtrl::SetLangType(int32_t type) {
    // The folder as the file holds it now: the storage members may have changed it.
    const std::string file = plugra_settings_file(options_.settings_folder);
    base::KvText ini;
    std::string dir;
    if (base::kv_read_file(file, &ini, 64 * 1024) == base::KvRead::Ok)
        if (const std::string* d = ini.find("Dir", "FilePath")) dir = *d;
    write_settings(file, dir, type);
}

void CPlugraCtrl::SetSavePathFile(const std::string& folder) {
    if (d_->folder->SetSavePathFile(folder)) m_strStoragePath = d_->folder->Dir();
}
std::string CPlugraCtrl::GetFilePath() const { return d_->folder->GetFilePath(); }
void CPlugraCtrl::BrowseDir() {
    const std::string picked = d_->folder->BrowseDir(widget());
    if (!picked.empty()) FireEvent(5, picked);
}
void CPlugraCtrl::OpenFolder(const std::string& folder) { d_->storage->OpenFolder(folder); }
void CPlugraCtrl::DeleteFilePath(const std::string& rec, const std::string& pic, int flag) {
    // A record that plays is closed before it goes.
    const std::string playing = rp_->local_file;
    if (d_->main && m_nP2PType == 2 &&
        (flag == 1 || (!playing.empty() && d_->storage->RecordToPlay(rec) == playing)))
        if (plugra::CMainDlg* dlg = d_->main->Dlg()) {
            dlg->CloseLocalFile();
            rp_->local_file.clear();
        }
    d_->storage->DeleteFilePath(rec, pic);
}
int32_t CPlugraCtrl::DeleteJpg(const std::string& pic) { return d_->storage->DeleteJpg(pic); }
void CPlugraCtrl::SetNumForOnePage(int32_t n) { d_->storage->SetNumForOnePage(n); }
std::string CPlugraCtrl::ShowPicBox() { return d_->storage->ShowPicBox(); }
std::string CPlugraCtrl::ShowNextPagePic() { return d_->storage->ShowNextPagePic(); }
std::string CPlugraCtrl::SearchRecVideo(const std::string& start, const std::string& end) {
    return d_->storage->SearchRecVideo(start, end);
}
std::string CPlugraCtrl::ShowCapture() { return d_->storage->ShowCapture(); }
std::string CPlugraCtrl::ShowNextPageCapture() { return d_->storage->ShowNextPageCapture(); }
std::string CPlugraCtrl::SearchCapture(const std::string& start, const std::string& end) {
    return d_->storage->SearchCapture(start, end);
}

// A record's cover picture, taken from the record file through the P2P interface.
bool CPlugraCtrl::MakeCover(const std::string& record, const std::string& cover) {
    if (record.size() >= sizeof(p2p_snapshot_block_t::source) ||
        cover.size() >= sizeof(p2p_snapshot_block_t::target))
        return false;
    S_P2P_SetP2PType(m_nP2PType);
    p2p_play_param_t play{};
    std::memcpy(play.snapshot.source, record.c_str(), record.size() + 1);
    std::memcpy(play.snapshot.target, cover.c_str(), cover.size() + 1);
    play.snapshot2 = play.snapshot;
    return S_P2P_SnapshotFromFile(&play) == P2P_OK;
}

base::LogOutlet& plugra_log() { return plugra_log_outlet(); }

void CPlugraCtrl::ReleaseRec() {
    // Workers are asked to stop (a log-in wait ends at once), then joined.
    for (auto& w : d_->workers) w.request_stop();
    d_->workers.clear();
    EndRemotePlayback();
    d_->search->stop();
    if (d_->main) {
        if (d_->single_view_play && m_nP2PType == 2) {
            S_P2P_SetP2PType(m_nP2PType);
            S_P2P_RealPlayStop(d_->single_view_play);
        }
        d_->single_view_play = nullptr;
        if (m_newp2pLiveContext && m_nP2PType == 2) {
            S_P2P_SetP2PType(m_nP2PType);
            S_P2P_LogOutDev(m_newp2pLiveContext);
        }
        g_device_logged_in = false;
        ReleaseLive();
        d_->main->StopAllPlay();
        d_->main.reset();
        m_nPlayType = PLAY_NONE;
    }
}

void CPlugraCtrl::SetP2PType(int32_t type) {
    m_nP2PType = type;
    if (d_->main) d_->main->SetP2PType(type);
}

void CPlugraCtrl::SetNEWP2P_LoginPathformPram(const std::string& user, const std::string& address) {
    m_strPathformUser = user;
    m_strPathformAddr = address;
}

void CPlugraCtrl::SetNEWP2P_LoginDevParam(const std::string& id, const std::string& user,
                                          const std::string& password, int32_t port) {
    m_strDevId = id;
    m_strDevUser = user;
    base::wipe(m_strDevPwd);
    m_strDevPwd = password;
    m_nDevPort = port;
}

void CPlugraCtrl::SetNEWP2P_ImageName(const std::string& name) {
    m_strImageName = name;
    std::erase(m_strImageName, ' ');
}

void CPlugraCtrl::SetSearchParam(const std::string&, uint16_t channel, uint16_t video_type,
                                 uint16_t year, uint16_t month, uint16_t day, uint16_t stream) {
    m_SearchParam = {channel, video_type, year, month, day, stream};
}

int32_t CPlugraCtrl::GetFileTotalTime() const {
    if (!d_->main) return -1;
    if (m_nP2PType != 2 || !m_newp2pLiveContext) return 0;
    S_P2P_SetP2PType(m_nP2PType);
    p2p_play_param_t play{};
    // The position in seconds, not the call's result.
    return S_P2P_GetLocalPlayTime(m_newp2pLiveContext, &play) == P2P_OK ? play.play_time_s : 0;
}

void CPlugraCtrl::PtzControl(int32_t command) {
    const bool known = (command >= 1 && command <= 8) || (command >= 17 && command <= 24);
    if (known && d_->main) d_->main->PtzControl(command);
}

void CPlugraCtrl::InitOCX() { DeInitOCX(); }

void CPlugraCtrl::DeInitOCX() {
    if (p2p_handle_t* h = m_newp2pLiveContext.exchange(nullptr)) {
        S_P2P_LogOutDev(h);
        S_P2P_ReleaseNewP2P(h);
        S_P2P_DeInitialize();
    }
    g_platform_logged_in = false;
    g_device_logged_in = false;
}

void CPlugraCtrl::StartNewp2p() {
    if (!g_platform_logged_in) {
        // The platform address is used as a dotted address only: a name from the page is
        // never looked up.
        in_addr a{};
        if (inet_pton(AF_INET, m_strPathformAddr.c_str(), &a) != 1) {
            OnP2PStatus(-5, std::nullopt);
            return;
        }
        p2p_create_param_t& c = d_->create;
        c.platform_user = m_strPathformUser;
        c.platform_address = m_strPathformAddr;
        c.device_id = m_strDevId;
        c.device_user = m_strDevUser;
        base::wipe(c.device_password);
        c.device_password = m_strDevPwd;
        c.device_port = m_nDevPort;
        c.client_version = GetVersion();
        c.callback = &p2p_status;
        c.context = handle();
        if (!m_newp2pLiveContext) {
            S_P2P_Initializ();
            S_P2P_SetP2PType(m_nP2PType);
            int err = 0;
            m_newp2pLiveContext = S_P2P_CreateNewP2P(&c, &err);
            if (!m_newp2pLiveContext)
                plugra_log().Write(1, __func__, __FILE__, __LINE__,
                                   "S_P2P_CreateNewP2P failed (handle = m_newp2pLiveContext)\n");
        }
    }
    if (d_->main) d_->main->SetP2PType(m_nP2PType);
}

int32_t CPlugraCtrl::AutoPlay() {
    if (!d_->main) return 0;
    if (m_nPlayType == PLAY_DIRECT) {
        DirectPlay();
        return 0;
    }
    if (m_nPlayType != PLAY_P2P_LIVE) return 0;
    // The worker gets copies: it touches no member of the control and no widget.
    struct Job {
        int p2p_type, channel, wait_ms;
        HWND window, owner;
        p2p_handle_t* old_play;
        p2p_create_param_t create;
    };
    auto job = std::make_shared<Job>(Job{m_nP2PType, m_nChannel, options_.login_wait_ms,
                                         d_->main->LiveVideoWindow(), handle(),
                                         d_->single_view_play, d_->create});
    d_->single_view_play = nullptr;
    StartLoadingAnimation(job->window);
    StartWorker([this, job](std::stop_token stop) {
        const plugra::LiveP2P& api = plugra::live_p2p();
        auto status = [&](int s) { plugra::post_status(job->owner, s, job->window); };
        if (job->p2p_type == 2 && job->old_play) api.RealPlayStop(job->old_play);
        api.SetP2PType(job->p2p_type);
        uint8_t offered[3] = {0, 0, 0};
        if (job->p2p_type == 2) {
            if (!plugra::live_login(stop, job->wait_ms, job->create, job->channel, -2, status,
                                    true))
                return;
            api.GetStreamType(m_newp2pLiveContext, offered);
            if (!offered[0] && !offered[1] && !offered[2]) {
                status(-1);
                return;
            }
            PostToGui([o = std::array<uint8_t, 3>{offered[0], offered[1], offered[2]}](
                          CPlugraCtrl& c) { c.ApplyOffer(o.data(), true); });
        }
        PostToGui([](CPlugraCtrl& c) { c.StartLiveTimer(); });
        p2p_play_param_t play{};
        play.handle = m_newp2pLiveContext;
        play.live_window = job->window;
        play.live_flag = 0;
        play.channel = job->channel - 1;
        play.quality = plugra::best_quality(offered);
        play.create.callback = &p2p_status;
        play.create.context = job->owner;
        int err = 0;
        p2p_handle_t* h = api.RealPlayStart(&play, &err);
        // The handle is kept on the GUI thread (it stops the play on the next start).
        if (h) plugra::on_control(job->owner, [h](CPlugraCtrl& c) { c.SingleViewPlay() = h; });
    });
    return 0;
}

DirectOpenParam CPlugraCtrl::DirectParam() const {
    DirectOpenParam param;
    std::memset(&param, 0, sizeof param);
    base::copy_text(param.address, sizeof param.address, m_strAutoPlayIp.c_str());
    base::copy_text(param.user, sizeof param.user, m_strAutoPlayUser.c_str());
    base::copy_text(param.password, sizeof param.password, m_strAutoPlayPwd.c_str());
    param.rtsp_port = m_nRtspPort;
    param.http_port = uint16_t(m_nHttpPort);
    param.flag_a = param.flag_b = 1;
    return param;
}

// The single view plays the auto-play device directly: open (on a worker, the open waits for
// the device), then the stream goes to the live view's video window.
void CPlugraCtrl::DirectPlay() {
    PlugraMainWindow* main = d_->main.get();
    if (uint32_t old = main->DirectHandle()) {
        Quorin_Close(old);
        main->SetDirectHandle(0);
    }
    auto param = std::make_shared<DirectOpenParam>(DirectParam());
    const HWND owner = handle(), video = main->LiveVideoWindow();
    std::erase_if(d_->workers, [](std::jthread& t) { return !t.joinable(); });
    d_->workers.emplace_back([param, owner, video](std::stop_token) {
        const uint32_t h = Quorin_Open(param.get(), 0);
        std::memset(param->password, 0, sizeof param->password);
        if (!h) return;
        Quorin_SetWindow(h, video);
        // The main window keeps the handle; the GUI thread hands it over (or closes it when
        // the control is gone).
        if (!plugra::on_control(owner, [h](CPlugraCtrl& c) { c.KeepDirectHandle(h); }))
            Quorin_Close(h);
    });
}

void CPlugraCtrl::KeepDirectHandle(uint32_t h) {
    if (d_->main && m_nPlayType == PLAY_DIRECT && !d_->main->DirectHandle())
        d_->main->SetDirectHandle(h);
    else
        Quorin_Close(h);
}

void CPlugraCtrl::OnP2PStatus(int status, const std::optional<plugra::StatusRecord>& record) {
    OnLiveStatus(status, record);
}

intptr_t CPlugraCtrl::OnMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    const int32_t status = int32_t(intptr_t(wparam));
    switch (msg) {
        case PLUGRA_WM_IPCNUM:
            for (std::string& text : d_->search->take_answers()) FireEvent(3, std::move(text));
            break;
        case PLUGRA_WM_PLAYSTATUS:
            if (status == 0) m_bPlayStarted = 1;
            FireEvent(12, status);
            break;
        case PLUGRA_WM_STOPPLAY:
            OnPlayEnded(reinterpret_cast<HWND>(wparam));
            break;
        case PLUGRA_WM_PLAYSTARTED:
            OnPlayStarted(lparam);
            break;
        case PLUGRA_WM_SEARCHRESULTS:
            OnSearchDelivered(uint64_t(wparam));
            break;
        case PLUGRA_WM_FINISHSEARCH:
            FireEvent(16, status);
            break;
        case PLUGRA_WM_SEARCHFAILED:
            FireEvent(17);
            break;
        case PLUGRA_WM_CLICKBTNTOPLAY:
            FireEvent(13, m_strSelectSn);
            break;
        case PLUGRA_WM_CAPTURESTATUS:
            FireEvent(14, status);
            break;
        case PLUGRA_WM_POPDELETEDLG:
            FireEvent(8);
            break;
        default:
            break;
    }
    return 0;
}

void CPlugraCtrl::OnSize(int width, int height) {
    FireEvent(9);
    m_nWidth = width;
    m_nHeight = height;
    if (d_->main) {
        d_->main->Refresh();  // the main window lays out at the new size, not the last one
        d_->main->MoveTo(width, height);
    }
}
