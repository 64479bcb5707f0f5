#include "plugra_ctrl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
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
#include <utility>
#include <cstring>

#include "base/kv_file.h"
#include "base/log_sink.h"
#include "base/pending_file.h"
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

base::LogOutlet& plugra_log_outlet() {
    static base::DiscardSink discard;
    static base::LogOutlet outlet(&discard);
    return outlet;
}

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
            msg == PLUGRA_WM_POPDELETEDLG || msg == PLUGRA_WM_RECORDFAILED ||
            msg == PLUGRA_WM_SEARCHRESULTS)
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
    void StopAllPlay() override {
        plugra::end_play(plugra::KeptPlay::live, live_);
        live_ = nullptr;
    }
    void MoveTo(int w, int h) override { video_.widget()->setGeometry(0, 0, w, h); }
    NativeWindow* LiveVideoWindow() const override { return video_.handle(); }
    void SetLivePlay(p2p_handle_t* h) override { live_ = h; }
    p2p_handle_t* LivePlay() const override { return live_; }

private:
    ui::Window video_;
    p2p_handle_t* live_ = nullptr;
};

void write_settings(const std::string& path, const std::string& dir, int lang) {
    const std::string text =
        "[FilePath]\nDir=" + dir + "\n[Lang]\nType=" + std::to_string(lang) + "\n";
    base::write_file(path, text, base::OnTaken::replace, 0600);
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
    // Outlives the window: its folder picker is a child of the window.
    std::unique_ptr<plugra::StorageFolder> folder;
    std::unique_ptr<ControlWindow> window;
    std::unique_ptr<plugra::CLanSearch> search;
    std::unique_ptr<PlugraMainWindow> main;
    // Main windows replaced while their modal view ran: destroyed once it has returned.
    std::vector<std::unique_ptr<PlugraMainWindow>> retired;
    // Member calls and modal loops under way: the control is not destroyed while any runs.
    int busy = 0;
    std::function<void()> idle_hook;
    // Live starts and their outcomes (plugra_live.cpp).
    plugra::LiveStarts starts;
    // The answer of the member that runs, when the host waits for it (Invoke with an answer).
    CPlugraCtrl::Answer answer;
    std::unique_ptr<plugra::CLocalStorage> storage;
    // Play workers; each is asked to stop and joined when the control goes.
    std::vector<std::jthread> workers;
    p2p_create_param_t create;  // the create record (GUI thread); its password is wiped
};

const p2p_create_param_t& CPlugraCtrl::CreateRecord() const { return d_->create; }
plugra::LiveStarts& CPlugraCtrl::starts() { return d_->starts; }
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
    : m_nP2PType(P2P_TYPE_NEWP2P),
      options_(std::move(options)),
      d_(new Impl),
      rp_(new plugra::RemotePlayback) {
    d_->window = std::make_unique<ControlWindow>(*this);
    ui::Window* w = d_->window.get();
    d_->search = std::make_unique<plugra::CLanSearch>([w] { w->post_message(PLUGRA_WM_IPCNUM); });
    d_->folder =
        std::make_unique<plugra::StorageFolder>(options_.settings_folder, options_.storage_bases);
    d_->folder->SetOrigin(options_.origin);
    d_->storage = std::make_unique<plugra::CLocalStorage>(*d_->folder);
    d_->storage->make_cover = [this](const std::string& record, const std::string& cover) {
        return MakeCover(record, cover);
    };
    d_->storage->log = [](const std::string& line) {
        plugra_log().Write(1, __func__, __FILE__, __LINE__, (line + "\n").c_str());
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
    RetireMain();         // its plays stop: the client may play on for other controls
    d_->retired.clear();
    DeInitOCX();
    base::wipe(m_PassWord);
    base::wipe(m_strDevPwd);
    base::wipe(m_strAutoPlayPwd);
    base::wipe(d_->create.device_password);
}

QWidget* CPlugraCtrl::widget() const { return d_->window->widget(); }
ui::Window* CPlugraCtrl::window() const { return d_->window.get(); }
p2p_handle* plugra_p2p_handle() { return plugra::p2p::context(); }

void plugra_module_start() {
    Quorin_Startup();
    Quorin_SetOption(5, -1, 3);
}
void plugra_module_stop() { Quorin_Cleanup(); }
NativeWindow* CPlugraCtrl::handle() const { return d_->window->handle(); }
PlugraMainWindow* CPlugraCtrl::main_window() const { return d_->main.get(); }
plugra::StorageFolder& CPlugraCtrl::storage_folder() const { return *d_->folder; }
int CPlugraCtrl::lan_search_threads() const { return d_->search->thread_running() ? 1 : 0; }
size_t CPlugraCtrl::live_starts_pending() const { return d_->starts.Pending(); }

void CPlugraCtrl::set_event_sink(EventSink sink) { sink_ = std::move(sink); }
void CPlugraCtrl::set_main_window_factory(MainWindowFactory factory) {
    main_window_factory() = std::move(factory);
}

std::string CPlugraCtrl::Invoke(const plugra::DispMember& m, std::span<const plugra::Variant> args,
                                plugra::Variant* result) {
    std::string err = plugra::check_arguments(m, args);
    if (!err.empty()) return err;
    if (!m.handler) return std::string(m.name) + " is not available in this build";
    BusyScope busy(*this);
    plugra::Variant r = m.handler(*this, args);
    if (result) *result = std::move(r);
    if (d_->main) d_->main->Refresh();
    return {};
}

void CPlugraCtrl::Invoke(const plugra::DispMember& m, std::span<const plugra::Variant> args,
                         Answer answer) {
    d_->answer = std::move(answer);
    plugra::Variant result;
    const std::string err = Invoke(m, args, &result);
    if (Answer now = LaterAnswer()) now(err, result);
}

CPlugraCtrl::Answer CPlugraCtrl::LaterAnswer() { return std::exchange(d_->answer, {}); }

CPlugraCtrl::BusyScope::BusyScope(CPlugraCtrl& c) : ctrl_(c) { ++c.d_->busy; }
CPlugraCtrl::BusyScope::~BusyScope() {
    if (--ctrl_.d_->busy == 0 && ctrl_.d_->idle_hook) ctrl_.d_->idle_hook();
}
bool CPlugraCtrl::Busy() const { return d_->busy > 0; }
void CPlugraCtrl::set_idle_hook(std::function<void()> hook) { d_->idle_hook = std::move(hook); }

void CPlugraCtrl::ModalLoop(bool entering) {
    if (entering) {
        ++d_->busy;
        return;
    }
    // A main window replaced meanwhile goes once its modal's frames have returned.
    if (!d_->retired.empty())
        PostToGui([](CPlugraCtrl& c) {
            std::erase_if(c.d_->retired, [](const auto& m) { return !m->InModal(); });
        });
    if (--d_->busy == 0 && d_->idle_hook) d_->idle_hook();
}

void CPlugraCtrl::CloseModals() {
    for (QDialog* dialog : widget()->findChildren<QDialog*>())
        if (dialog->isVisible()) dialog->reject();
    if (d_->main) d_->main->CloseModals();
    for (auto& m : d_->retired) m->CloseModals();
}

// The main window goes (SelectType, ReleaseRec): its plays stop; while its modal view runs, it
// is closed and the window kept until the view's loop has returned.
void CPlugraCtrl::RetireMain() {
    if (!d_->main) return;
    // Its plays stop by their own handles (the client is every page's).
    d_->main->StopAllPlay();
    if (d_->main->InModal()) {
        d_->main->CloseModals();
        d_->retired.push_back(std::move(d_->main));
    }
    d_->main.reset();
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
    DropStarts();  // the page started over: the old main window's starts get no outcome
    RetireMain();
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
// The picker runs without a loop of its own, so that no page's picker waits for another's: the
// page hears the folder, then the call's answer, when it closes.
void CPlugraCtrl::BrowseDir() {
    d_->folder->BrowseDir(widget(),
                          [self = handle(), answer = LaterAnswer()](const std::string& picked) {
                              plugra::on_control(self, [picked, answer](CPlugraCtrl& c) {
                                  if (!picked.empty()) c.FireEvent(5, picked);
                                  if (answer) answer({}, {});
                              });
                          });
}
void CPlugraCtrl::OpenFolder(const std::string& folder) { d_->storage->OpenFolder(folder); }
void CPlugraCtrl::DeleteFilePath(const std::string& rec, const std::string& pic, int flag) {
    // A record that plays is closed before it goes.
    const std::string playing = rp_->local_file;
    if (d_->main && m_nP2PType == P2P_TYPE_NEWP2P &&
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
    plugra::p2p_calls().SetP2PType(m_nP2PType);
    p2p_play_param_t play{};
    std::memcpy(play.snapshot.source, record.c_str(), record.size() + 1);
    std::memcpy(play.snapshot.target, cover.c_str(), cover.size() + 1);
    play.snapshot2 = play.snapshot;
    return plugra::p2p_calls().SnapshotFromFile(&play) == P2P_OK;
}

base::LogOutlet& plugra_log() { return plugra_log_outlet(); }

void CPlugraCtrl::ReleaseRec() {
    // Workers are asked to stop (a log-in wait ends at once), then joined.
    for (auto& w : d_->workers) w.request_stop();
    d_->workers.clear();
    EndRemotePlayback();
    d_->search->stop();
    if (d_->main) {
        // The device stays logged in for the other controls whose plays ride on it.
        plugra::p2p::leave_device(handle());
        ReleaseLive();
        RetireMain();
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
    // A start finds the process's client with these values (the client is one platform's),
    // also when another control made it.
    d_->create.platform_user = user;
    d_->create.platform_address = address;
}

void CPlugraCtrl::SetNEWP2P_LoginDevParam(const std::string& id, const std::string& user,
                                          const std::string& password, int32_t port) {
    m_strDevId = id;
    m_strDevUser = user;
    base::wipe(m_strDevPwd);
    m_strDevPwd = password;
    m_nDevPort = port;
    // The create record gets them at once: a start logs in (or joins a log-in) with this
    // control's own values also when another control made the process's client.
    p2p_create_param_t& c = d_->create;
    c.device_id = id;
    c.device_user = user;
    base::wipe(c.device_password);
    c.device_password = password;
    c.device_port = port;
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
    // This control's own local file, by its handle (the client's current window may show
    // another page's).
    p2p_handle_t* file = Dlg() ? Dlg()->LocalFileHandle() : nullptr;
    if (m_nP2PType != P2P_TYPE_NEWP2P || !plugra::p2p::context() || !file) return 0;
    plugra::p2p_calls().SetP2PType(m_nP2PType);
    p2p_play_param_t play{};
    play.handle = plugra::p2p::context();
    // The position in seconds, not the call's result.
    return plugra::p2p_calls().GetLocalPlayTime(file, &play) == P2P_OK ? play.play_time_s : 0;
}

void CPlugraCtrl::PtzControl(int32_t command) {
    const bool known = (command >= 1 && command <= 8) || (command >= 17 && command <= 24);
    if (known && d_->main) d_->main->PtzControl(command);
}

void CPlugraCtrl::InitOCX() { DeInitOCX(); }

// The control lets go of the process's client; the last control to do so logs out and
// releases it (the others' plays go on). The recordings of the control's P2P plays end first
// and take their final names: a release ends their data with the plays.
void CPlugraCtrl::DeInitOCX() {
    EndP2PRecordings();
    plugra::p2p::leave_client(handle());
}

// The control joins the process's client when it was made for the page's platform, or makes
// it. The client holds one platform, whose log-in every page's plays ride on: a page that
// names another is refused at once (-13) and never joins (its device log-in would go through
// that platform).
void CPlugraCtrl::StartNewp2p() {
    // The platform address is used as a dotted address only: a name from the page is never
    // looked up.
    in_addr a{};
    if (inet_pton(AF_INET, m_strPathformAddr.c_str(), &a) != 1) {
        OnP2PStatus(-5, std::nullopt);
        return;
    }
    p2p_create_param_t& c = d_->create;
    c.platform_user = m_strPathformUser;
    c.platform_address = m_strPathformAddr;
    c.client_version = GetVersion();
    // The client's own statuses go to every control that uses it.
    c.callback = plugra::p2p::status_callback();
    c.context = plugra::p2p::client_context();
    plugra::p2p::NoClient why = plugra::p2p::NoClient::none;
    if (!plugra::p2p::use_client(handle(), c, &why)) {
        if (why == plugra::p2p::NoClient::other_platform) {
            plugra_log().Write(1, __func__, __FILE__, __LINE__,
                               "the P2P client runs for another platform\n");
            OnP2PStatus(-5, std::nullopt);
            return;
        }
        plugra::p2p_calls().Initializ();
        plugra::p2p_calls().SetP2PType(m_nP2PType);
        int err = 0;
        p2p_handle_t* client = plugra::p2p_calls().CreateNewP2P(&c, &err);
        if (client)
            plugra::p2p::set_client(client, handle(), c);
        else
            plugra_log().Write(1, __func__, __FILE__, __LINE__,
                               "S_P2P_CreateNewP2P failed (handle = m_newp2pLiveContext)\n");
    }
    if (d_->main) d_->main->SetP2PType(m_nP2PType);
}

int32_t CPlugraCtrl::AutoPlay() {
    if (!d_->main) return 0;
    // The single view's play is replaced: its recording ends first and takes its final name
    // (the stop of the play would end its data only).
    if ((m_nPlayType == PLAY_DIRECT || m_nPlayType == PLAY_P2P_LIVE) && Dlg()) {
        Dlg()->EndSingleRecording();
        Dlg()->SetRecordButtonRecording(false);
    }
    if (m_nPlayType == PLAY_DIRECT) {
        DirectPlay();
        return 0;
    }
    if (m_nPlayType == PLAY_P2P_LIVE) P2PAutoPlay();
    return 0;
}

namespace plugra {

// What the single view's P2P play worker takes along: copies of the control's values (it
// touches no member of the control and no widget).
struct AutoPlayJob {
    int p2p_type, channel, wait_ms;
    HWND window, owner;
    p2p_handle_t* old_play;
    WorkerCreate create;
    uint64_t start;
    std::shared_ptr<std::atomic<int>> phase;
};

namespace {

p2p_play_param_t auto_play_param(const AutoPlayJob& job, int quality) {
    p2p_play_param_t play{};
    play.handle = p2p::context();
    play.live_window = job.window;
    play.live_flag = 0;
    play.channel = job.channel - 1;
    play.quality = quality;
    play.create.callback = p2p::status_callback();
    play.create.context = job.owner;
    return play;
}

}  // namespace

}  // namespace plugra

// The single view's P2P play: the earlier play goes, the loading picture shows and the worker
// starts the new one.
void CPlugraCtrl::P2PAutoPlay() {
    const plugra::LiveStarts::Start start = starts().Begin(d_->main->LiveVideoWindow());
    auto job = std::make_shared<plugra::AutoPlayJob>(
        plugra::AutoPlayJob{.p2p_type = m_nP2PType,
                            .channel = m_nChannel,
                            .wait_ms = options_.login_wait_ms,
                            .window = d_->main->LiveVideoWindow(),
                            .owner = handle(),
                            .old_play = d_->main->LivePlay(),
                            .create = d_->create,
                            .start = start.id,
                            .phase = start.phase});
    d_->main->SetLivePlay(nullptr);
    // The channel's name is hidden on this control's plays (the client's others are other
    // pages').
    if (m_nP2PType == P2P_TYPE_NEWP2P)
        if (plugra::CMainDlg* dlg = Dlg()) dlg->SetShowChannel(0);
    StartLoadingAnimation(job->window);
    StartWorker([this, job](std::stop_token stop) { RunAutoPlay(stop, *job); });
}

// The worker: newp2p's log-in and the device's offer, the start, and the hand-over of the
// play to the main window.
void CPlugraCtrl::RunAutoPlay(std::stop_token stop, plugra::AutoPlayJob& job) {
    const plugra::P2PCalls& api = plugra::p2p_calls();
    auto status = [&](int s) { FailStarts({job.start}, s, job.window); };
    // The earlier play is a P2P play whatever the type is now.
    plugra::end_play(plugra::KeptPlay::live, job.old_play);
    api.SetP2PType(job.p2p_type);
    uint8_t offered[3] = {0, 0, 0};
    if (job.p2p_type == P2P_TYPE_NEWP2P && !AutoPlayOffer(stop, job, api, status, offered)) return;
    PostToGui([id = job.start](CPlugraCtrl& c) { c.ArmStarts({id}); });
    p2p_play_param_t play = plugra::auto_play_param(job, plugra::best_quality(offered));
    int err = 0;
    p2p_handle_t* h = api.RealPlayStart(&play, &err);
    // A start the interface refused is told at once (the client reports nothing of it).
    if (!h) return status(-1);
    // The main window keeps the handle (its stops, captures and recordings act by it);
    // a main window replaced since had its live view go, and a control gone since took
    // its main window along: the play stops.
    plugra::hand_over(
        job.owner,
        [h, window = job.window](CPlugraCtrl& c) {
            if (!c.main_window() || c.main_window()->LiveVideoWindow() != window) return false;
            c.main_window()->SetLivePlay(h);
            return true;
        },
        [h] { plugra::end_play(plugra::KeptPlay::live, h); });
}

// newp2p's platform and device log-in, then the streams the device offers (the tool bar
// learns them); false when the play must not go on (`status` was told, unless stopped).
bool CPlugraCtrl::AutoPlayOffer(std::stop_token stop, plugra::AutoPlayJob& job,
                                const plugra::P2PCalls& api, const std::function<void(int)>& status,
                                uint8_t offered[3]) {
    if (!plugra::live_login(stop, job.wait_ms, job.create, job.channel, -2, status, job.owner,
                            job.phase.get()))
        return false;
    api.GetStreamType(plugra::p2p::context(), offered);
    if (!offered[0] && !offered[1] && !offered[2]) {
        status(-1);
        return false;
    }
    PostToGui([o = std::array<uint8_t, 3>{offered[0], offered[1], offered[2]}](CPlugraCtrl& c) {
        c.ApplyOffer(o.data(), true);
    });
    return true;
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
// the device), then the stream goes to the live view's video window. The page hears the
// outcome: 0 once the main window holds the stream, -2 when it did not open.
void CPlugraCtrl::DirectPlay() {
    PlugraMainWindow* main = d_->main.get();
    if (uint32_t old = main->DirectHandle()) {
        Quorin_Close(old);
        main->SetDirectHandle(0);
    }
    auto param = std::make_shared<DirectOpenParam>(DirectParam());
    const HWND owner = handle(), video = main->LiveVideoWindow();
    StartWorker([param, owner, video](std::stop_token) {
        const uint32_t h = Quorin_Open(param.get(), 0);
        std::memset(param->password, 0, sizeof param->password);
        if (!h) {
            window::post(owner, PLUGRA_WM_PLAYSTATUS, uintptr_t(intptr_t(-2)), 0);
            return;
        }
        Quorin_SetWindow(h, video);
        // The main window keeps the handle; the GUI thread hands it over (or closes it when
        // the control is gone).
        plugra::hand_over(
            owner,
            [h](CPlugraCtrl& c) {
                c.KeepDirectHandle(h);
                return true;
            },
            [h] { Quorin_Close(h); });
    });
}

void CPlugraCtrl::KeepDirectHandle(uint32_t h) {
    // A stream of a main window replaced since is closed: that start was given up.
    const bool kept = d_->main && m_nPlayType == PLAY_DIRECT && !d_->main->DirectHandle();
    if (kept)
        d_->main->SetDirectHandle(h);
    else
        Quorin_Close(h);
    OnMessage(PLUGRA_WM_PLAYSTATUS, uintptr_t(intptr_t(kept ? 0 : -2)), 0);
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
        case PLUGRA_WM_RECORDFAILED:
            FireEvent(18);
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
