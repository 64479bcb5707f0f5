// Live play over the P2P interface: the play members (StartPlay, ClickVideoToPlay,
// MultiScreenAutoPlay, StartMixingRealPlay), the statuses of the client as the control acts
// on them, the started and ended plays (WM_USER+106, WM_USER+105), the live start's time-out
// (timer 1, TimeOut) and the tool bar's captions.
//
// Threads: the members and everything that touches a window run on the GUI thread. The
// workers log in and start plays with copies of what they need; they report by posting
// statuses to the control's window or handing work to the GUI thread (PostToGui), which
// checks that the main window they started with is still the control's.
#include "plugra_live.h"

#include <QCheckBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/log_sink.h"
#include "base/secret_wipe.h"
#include "base/text_cut.h"
#include "main_dlg.h"
#include "main_window_link.h"
#include "plugra_ctrl.h"
#include "quorin.h"
#include "tool_dlgs.h"
#include "ui/picture_ex.h"
#include "view_dlgs.h"

namespace plugra {

namespace {

// The pane the direct-device pane play last took (process-wide).
std::atomic<int> g_selected_pane{0};

void trace(const char* function, int line, const char* text) {
    plugra_log().Write(1, function, __FILE__, line, text);
}

// The loading animation over a video window: res/loading.gif of the module folder, centred.
void loading(CVideoStatic* video, bool start, CMainDlg* dlg = nullptr) {
    if (!video || !video->Picture()) return;
    CPictureEx* p = video->Picture();
    if (start) {
        if (p->Frames().empty() && dlg) p->Load(dlg->Owner()->ModuleFolder() + "/res/loading.gif");
        QRect r(0, 0, 48, 48);
        r.moveCenter(video->widget()->rect().center());
        p->setGeometry(r);
        p->show();
        p->raise();
        p->Draw();
    } else {
        p->Stop();
        p->hide();
    }
}

// Stream button of a stream, and of an offer flag ([0] stream 2, [1] stream 1, [2] stream 0).
int button_of_stream(int stream) {
    return stream == 2 ? kBtnStream2 : stream == 1 ? kBtnStream1 : kBtnStream0;
}
constexpr int kStreamOfFlag[3] = {2, 1, 0};

constexpr int kTimerLiveStart = 1;
constexpr int kEventPlayStatus = 12;
constexpr int kEventTimeOut = 15;

void post_page(HWND owner, int status) {
    window::post(owner, PLUGRA_WM_PLAYSTATUS, uintptr_t(intptr_t(status)), 0);
}

// The combined play's record: the create record with the control's status callback and
// window, the channel id, the total channels, the stream id and the window.
p2p_play_param_t FillMixingPlayParam(const CPlugraCtrl& c, const p2p_create_param_t& create,
                                     HWND owner) {
    p2p_play_param_t play{};
    play.handle = p2p::context();
    play.create = create;
    base::wipe(play.create.device_password);  // the client logged in to the device already
    play.create.callback = p2p::status_callback();
    play.create.context = owner;
    play.mix_channel_id = c.m_nMixChannelId;
    play.mix_total_channels = c.m_nMixTotal;
    play.mix_stream_id = c.m_nMixStreamId;
    play.mix_window = play.live_window = c.m_hMixWnd;
    return play;
}

// The status a live start is refused with before anything starts (none: it starts). Takes
// the video window and the panes' channels as they are now.
std::optional<int> live_play_refused(CPlugraCtrl& c, CMainDlg* dlg, CtrlMainOwner* link,
                                     bool first) {
    c.m_hVideoWnd = dlg ? dlg->VideoWnd() : nullptr;
    if (!c.m_hVideoWnd || !link) return -1;
    c.m_nPaneChannel.fill(0);
    size_t slot = 0;
    for (const auto& [channel, stream] : link->WindowChannels())
        if (slot < c.m_nPaneChannel.size()) c.m_nPaneChannel[slot++] = channel + 1;
    if (!first) {
        if (!dlg->SelectedPaneWnd()) return -1;
        if (std::find(c.m_nPaneChannel.begin(), c.m_nPaneChannel.end(), c.m_nChannel) !=
            c.m_nPaneChannel.end())
            return 1;
    }
    if (link->ChannelInPanes(c.m_nChannel)) return c.m_nChannel;
    return std::nullopt;
}

// The loading animation plays where the play starts: in the selected pane, or in all four
// panes for the multi-screen start (the video window may be another pane's by now). False
// when the start's own window shows none.
bool start_live_animations(CPlugraCtrl& c, CMainDlg* dlg, bool first) {
    if (!c.MultiScreenView_PictureEx(true, first ? c.m_hVideoWnd : dlg->SelectedPaneWnd()))
        return false;
    if (first)
        for (int i = 1; i < 4; ++i) c.MultiScreenView_PictureEx(true, dlg->PaneWnd(i));
    return true;
}

// A live play's record: the client's context, live, the stream, and the control's status
// callback and window.
p2p_play_param_t live_play_param(int quality, HWND owner) {
    p2p_play_param_t play{};
    play.handle = p2p::context();
    play.live_flag = 1;
    play.quality = quality;
    play.create.callback = p2p::status_callback();
    play.create.context = owner;
    return play;
}

}  // namespace

// What a live start's worker takes along: copies of the control's values, the windows it
// plays in and their starts.
struct LivePlayJob {
    int p2p_type = 0;
    int channel = 0;                 // from 1
    int quality = 0;                 // the stream asked for
    int wait_ms = 0;                 // the platform log-in's
    bool first = false;              // the multi-screen start: a play in each of the four panes
    int pane = 0;                    // a single start's pane (the selected one)
    HWND owner = nullptr;            // the control's window
    HWND video = nullptr;            // where a failure before the start is shown
    std::array<HWND, 4> windows{};   // the panes' windows it plays in (null: none)
    CMainDlg* dlg = nullptr;         // the main window it was started for
    WorkerCreate create;             // newp2p's log-in; empty otherwise
    std::vector<uint64_t> starts{};  // one per window
    std::shared_ptr<std::atomic<int>> phase{};  // the first start's
};

intptr_t pack_status(const StatusRecord& r) {
    // A window is a handle-table id, which fits 32 bits.
    const uint64_t window = uint64_t(reinterpret_cast<uintptr_t>(r.window)) & 0xFFFFFFFFu;
    return intptr_t((window << 32) | (uint64_t(uint8_t(r.kind)) << 24) |
                    (uint64_t(uint8_t(r.pane)) << 16) | (uint64_t(uint8_t(r.stream)) << 8) |
                    uint8_t(r.channel));
}

bool unpack_status(intptr_t packed, StatusRecord* out) {
    if (!packed) return false;
    const uint64_t v = uint64_t(packed);
    out->window = reinterpret_cast<HWND>(uintptr_t(v >> 32));
    out->kind = int(int8_t((v >> 24) & 0xFF));
    out->pane = int(int8_t((v >> 16) & 0xFF));
    out->stream = int(int8_t((v >> 8) & 0xFF));
    out->channel = int(int8_t(v & 0xFF));
    return true;
}

int best_quality(const uint8_t offered[3]) { return offered[2] ? 2 : offered[1] ? 1 : 0; }

void hand_over(HWND owner, std::function<bool(CPlugraCtrl&)> keep, std::function<void()> end) {
    // Ends what it holds when the last copy of the queued call goes, unless it was taken.
    struct Held {
        std::function<void()> end;
        ~Held() {
            if (end) end();
        }
    };
    auto held = std::make_shared<Held>();
    held->end = std::move(end);
    on_control(owner, [held, keep = std::move(keep)](CPlugraCtrl& c) {
        if (keep(c)) held->end = nullptr;
    });
}

WorkerCreate& WorkerCreate::operator=(const WorkerCreate& other) {
    if (this != &other) {
        base::wipe(device_password);
        p2p_create_param_t::operator=(other);
    }
    return *this;
}

WorkerCreate::~WorkerCreate() { base::wipe(device_password); }

bool live_login(std::stop_token stop, int wait_ms, p2p_create_param_t& create, int channel,
                int platform_fail, const std::function<void(int)>& fail, HWND owner,
                std::atomic<int>* phase) {
    const P2PCalls& api = p2p_calls();
    struct Wipe {
        p2p_create_param_t& c;
        ~Wipe() { base::wipe(c.device_password); }
    } wipe{create};
    // The client holds one platform: a start of a control that names another is refused at
    // once (its device log-in would go through that platform), not after the wait.
    p2p::NoClient why = p2p::NoClient::none;
    if (!p2p::use_client(owner, create, &why) && why == p2p::NoClient::other_platform) {
        fail(platform_fail);
        return false;
    }
    if (!p2p::platform_logged_in()) {
        // The flag is looked at between short waits too: a log-in reported between the
        // look and the reset is not waited for in vain.
        p2p::reset_platform_login();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (!p2p::platform_logged_in()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (stop.stop_requested()) return false;
            if (left <= 0) {
                trace(__func__, __LINE__, "*********等待登录平台超时**********\n");
                fail(platform_fail);
                return false;
            }
            if (p2p::wait_platform_login(stop, int(std::min<long long>(left, 200)))) break;
        }
    }
    p2p_handle_t* ctx = p2p::use_client(owner, create);
    if (!ctx) {
        fail(platform_fail);
        return false;
    }
    if (phase) *phase = LiveStarts::kDevice;
    const bool in = p2p::device_login(stop, owner, create, [&] {
        api.SetDeviceParam(ctx, &create);
        return api.LoginDev(ctx, channel - 1);
    });
    if (!in) {
        if (stop.stop_requested()) return false;
        trace(__func__, __LINE__, "*********等待登录设备超时,网络或其它原因**********\n");
        fail(-4);
        return false;
    }
    if (phase) *phase = LiveStarts::kStarting;
    return true;
}

LiveStarts::Start LiveStarts::Begin(HWND window) {
    if (window) {
        std::erase_if(starts_, [&](const Start& s) { return s.window == window; });
        std::erase(timed_out_, window);
    }
    Start s;
    s.id = next_++;
    s.window = window;
    s.phase = std::make_shared<std::atomic<int>>(kPlatform);
    starts_.push_back(s);
    return s;
}

void LiveStarts::Arm(uint64_t id, std::chrono::milliseconds limit) {
    for (Start& s : starts_)
        if (s.id == id) {
            s.deadline = Clock::now() + limit;
            *s.phase = kStarting;
        }
}

bool LiveStarts::End(uint64_t id) {
    return std::erase_if(starts_, [&](const Start& s) { return s.id == id; }) > 0;
}

uint64_t LiveStarts::Find(HWND window) const {
    if (!window) return 0;
    for (const Start& s : starts_)
        if (s.window == window) return s.id;
    return 0;
}

bool LiveStarts::LoggingIn() const {
    return std::any_of(starts_.begin(), starts_.end(),
                       [](const Start& s) { return *s.phase < kStarting; });
}

std::optional<LiveStarts::Clock::time_point> LiveStarts::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Start& s : starts_)
        if (s.deadline && (!next || *s.deadline < *next)) next = s.deadline;
    return next;
}

std::vector<LiveStarts::Start> LiveStarts::TakeExpired(Clock::time_point now) {
    std::vector<Start> expired;
    std::erase_if(starts_, [&](const Start& s) {
        if (!s.deadline || *s.deadline > now) return false;
        expired.push_back(s);
        if (s.window) timed_out_.push_back(s.window);
        return true;
    });
    return expired;
}

bool LiveStarts::TimedOut(HWND window) const {
    return window && std::find(timed_out_.begin(), timed_out_.end(), window) != timed_out_.end();
}

void LiveStarts::Clear() {
    starts_.clear();
    timed_out_.clear();
}

}  // namespace plugra

using namespace plugra;

// ---- loading animations ----

bool CPlugraCtrl::MultiScreenView_PictureEx(bool start, HWND window) {
    CMainDlg* dlg = Dlg();
    const int pane = m_nPlayType == PLAY_MULTI_SCREEN && dlg && dlg->MultiView()
                         ? dlg->MultiView()->PaneIndexOfWnd(window)
                         : -1;
    char text[96];
    std::snprintf(text, sizeof text, "m_Static_PictureEx[%d] %s %s\n", pane,
                  start ? "Draw()" : "Stop()", pane < 0 ? "failed" : "success");
    trace(__func__, __LINE__, text);
    if (pane < 0) return false;
    loading(dlg->MultiView()->Pane(pane), start, dlg);
    return true;
}

void CPlugraCtrl::StartLoadingAnimation(HWND window) {
    CMainDlg* dlg = Dlg();
    if (dlg && dlg->LiveView() && window == dlg->LiveVideoWnd()) {
        loading(dlg->LiveView()->Video(), true, dlg);
        trace(__func__, __LINE__, "m_Static_PictureEx Draw() success\n");
    } else {
        MultiScreenView_PictureEx(true, window);
    }
}

// ---- play members ----

void CPlugraCtrl::StartPlay() {
    CMainDlg* dlg = Dlg();
    const HWND owner = handle();
    const bool first = m_nMultiStart == 1;
    if (const std::optional<int> refused = live_play_refused(*this, dlg, Link(), first))
        return post_page(owner, *refused);
    p2p_calls().SetP2PType(m_nP2PType);
    if (!start_live_animations(*this, dlg, first)) return post_page(owner, -2);
    auto job = std::make_shared<LivePlayJob>(LivePlayJob{
        .p2p_type = m_nP2PType,
        .channel = m_nChannel,
        .quality = m_nStreamQuality,
        .wait_ms = options_.login_wait_ms,
        .first = first,
        .pane = dlg->SelectedPane(),
        .owner = owner,
        .video = first ? m_hVideoWnd : dlg->SelectedPaneWnd(),
        .dlg = dlg,
        .create = m_nP2PType == P2P_TYPE_NEWP2P ? WorkerCreate(CreateRecord()) : WorkerCreate(),
    });
    for (int i = 0; i < 4; ++i) {
        HWND w = first ? dlg->PaneWnd(i) : i == 0 ? dlg->SelectedPaneWnd() : nullptr;
        job->windows[size_t(i)] = w;
        if (!w) continue;
        const LiveStarts::Start start = starts().Begin(w);
        job->starts.push_back(start.id);
        if (!job->phase) job->phase = start.phase;
    }
    StartWorker([this, job](std::stop_token stop) { RunLivePlay(stop, *job); });
}

// The live start's worker: the log-in and the offer, then a play in each of its windows.
void CPlugraCtrl::RunLivePlay(std::stop_token stop, LivePlayJob& job) {
    // A failure before the start is its one outcome; it stops the animation of its
    // window, and of the other three panes of the multi-screen start.
    auto status = [&](int s) {
        if (job.first)
            PostToGui([windows = job.windows](CPlugraCtrl& c) {
                for (int i = 1; i < 4; ++i) c.MultiScreenView_PictureEx(false, windows[size_t(i)]);
            });
        FailStarts(job.starts, s, job.video);
    };
    const std::optional<int> quality = LiveQuality(stop, job, status);
    if (!quality) return;
    PostToGui([starts = job.starts](CPlugraCtrl& c) { c.ArmStarts(starts); });
    p2p_play_param_t play = live_play_param(*quality, job.owner);
    if (job.first) {
        for (int i = 0; i < 4; ++i)
            StartLiveIn(job, play, job.windows[size_t(i)], i, i, job.starts[size_t(i)]);
        PostToGui([](CPlugraCtrl& c) {
            if (c.m_nMultiStart == 1) c.m_nMultiStart = 2;
        });
    } else {
        StartLiveIn(job, play, job.windows[0], job.pane, job.channel - 1, job.starts[0]);
    }
}

// The stream a live start plays: the one asked for, or after newp2p's platform and device
// log-in the best the device offers (the tool bar learns the offer). None when the log-in
// failed (`fail` was told) or the worker was asked to stop.
std::optional<int> CPlugraCtrl::LiveQuality(std::stop_token stop, LivePlayJob& job,
                                            const std::function<void(int)>& fail) {
    if (job.p2p_type != P2P_TYPE_NEWP2P) return job.quality;
    if (!live_login(stop, job.wait_ms, job.create, job.channel, -3, fail, job.owner,
                    job.phase.get()))
        return std::nullopt;
    uint8_t offered[3] = {0, 0, 0};
    p2p_calls().GetStreamType(p2p::context(), offered);
    PostToGui([o = std::array<uint8_t, 3>{offered[0], offered[1], offered[2]}](CPlugraCtrl& c) {
        c.ApplyOffer(o.data(), false);
    });
    return best_quality(offered);
}

// One window's play of a live start; the pane keeps its play's handle, in the main window
// the start was made for.
void CPlugraCtrl::StartLiveIn(const LivePlayJob& job, p2p_play_param_t& play, HWND window, int pane,
                              int channel, uint64_t id) {
    play.live_window = window;
    play.pane = pane;
    play.channel = channel;
    int err = 0;
    p2p_handle_t* h = p2p_calls().RealPlayStart(&play, &err);
    // A start the interface refused is told at once: the client reports nothing of it.
    if (!h) return FailStarts({id}, -1, window);
    p2p_calls().RefreshHandle(h);
    hand_over(
        job.owner,
        [dlg = job.dlg, pane, h](CPlugraCtrl& c) {
            if (c.Dlg() != dlg) return false;
            dlg->SetPaneLiveHandle(pane, h);
            return true;
        },
        [h] { end_play(KeptPlay::live, h); });
}

int32_t CPlugraCtrl::ClickVideoToPlay() {
    bool created = false;
    if (!main_window()) {
        m_nPlayType = PLAY_MULTI_SCREEN;
        InitModule(0);
        created = true;
    }
    CMainDlg* dlg = Dlg();
    ClickVideoToPlayThread(!dlg ? nullptr : created ? dlg->PaneWnd(0) : dlg->VideoWnd());
    return 0;
}

void CPlugraCtrl::MultiScreenAutoPlay() {
    CMainDlg* dlg = Dlg();
    HWND video = dlg ? dlg->PaneWnd(0) : nullptr;
    if (video) {
        dlg->SetVideoWnd(video);
        dlg->SetSelectedPaneWnd(video);
        dlg->SetSelectedPane(0);
        if (dlg->MultiView()) dlg->MultiView()->ClickPane(0);
        m_nMultiStart = 1;
    }
    ClickVideoToPlayThread(video);
}

void CPlugraCtrl::ClickVideoToPlayThread(HWND video) {
    const HWND owner = handle();
    CMainDlg* dlg = Dlg();
    CtrlMainOwner* link = Link();
    m_hVideoWnd = video;
    if (!video || !dlg || !link) return post_page(owner, -1);
    m_nMultiPlayType = m_nP2PType == P2P_TYPE_OFF ? 0 : 1;
    const int pane = dlg->SelectedPane();
    g_selected_pane = pane;
    // A serial text that already plays in a pane is not played twice (an empty text names
    // no device).
    if (!m_strSelectSn.empty())
        for (int i = 0; i < 4; ++i) {
            std::string device;
            if (link->PaneDevice(i, &device) && device == m_strSelectSn)
                return post_page(owner, i + 1);
        }
    // The pane's previous play ends by its own kind, whatever the P2P type is now.
    if (uint32_t old = uint32_t(dlg->PaneDirectHandle(pane))) {
        Quorin_Close(old);
        dlg->SetPaneDirectHandle(pane, 0);
    }
    if (dlg->PaneLiveHandle(pane) || dlg->PaneMixHandle(pane)) {
        // Its recording first.
        if (dlg->PaneRecording(pane)) dlg->EndPaneRecording(pane);
        end_play(KeptPlay::live, dlg->PaneLiveHandle(pane));
        end_play(KeptPlay::mixed, dlg->PaneMixHandle(pane));
        dlg->SetPaneLiveHandle(pane, nullptr);
        dlg->SetPaneMixHandle(pane, nullptr);
        link->EraseWindow(dlg->PaneWnd(pane));
        link->ErasePaneChannel(pane);
        dlg->SetRecordButtonRecording(false);
    }
    if (m_nMultiPlayType == 0) {
        auto param = std::make_shared<DirectOpenParam>(DirectParam());
        StartWorker([param, owner, video, pane, dlg](std::stop_token) {
            const uint32_t h = Quorin_Open(param.get(), 0);
            std::memset(param->password, 0, sizeof param->password);
            if (h) Quorin_SetWindow(h, video);
            hand_over(
                owner,
                [h, dlg, pane, owner](CPlugraCtrl& c) {
                    if (c.Dlg() != dlg) return false;
                    if (!h) {
                        c.m_hVideoWnd = nullptr;
                        post_page(owner, -2);
                        return true;
                    }
                    dlg->SetPaneDirectHandle(pane, int(h));
                    if (c.Link()) c.Link()->SetPaneDevice(pane, c.m_strSelectSn);
                    post_page(owner, 0);
                    return true;
                },
                [h] {
                    if (h) Quorin_Close(h);
                });
        });
        return;
    }
    if (m_nP2PType == P2P_TYPE_NEWP2P && p2p::context()) {
        // On this control's plays only (the client's others are other pages').
        dlg->SetShowChannel(0);
        return;
    }
    m_nPlayType = PLAY_MULTI_SCREEN;
    m_hVideoWnd = nullptr;
}

void CPlugraCtrl::StartMixingRealPlay(uint16_t channel_id, uint16_t stream_id,
                                      uint16_t total_channels) {
    CMainDlg* dlg = Dlg();
    const HWND owner = handle();
    m_hVideoWnd = m_hMixWnd = dlg ? dlg->LiveVideoWnd() : nullptr;
    m_nMixChannelId = channel_id;
    m_nMixStreamId = stream_id;
    m_nMixTotal = total_channels;
    if (!m_hMixWnd || !Link()) return post_page(owner, -1);
    if (Link()->ChannelInPanes(channel_id)) return post_page(owner, channel_id);
    dlg->ShowCurrentStream();
    struct Job {
        int p2p_type, channel, wait_ms, pane;
        HWND owner, window;
        CMainDlg* dlg;
        WorkerCreate create;
        LiveStarts::Start start;
        p2p_play_param_t play;
    };
    auto job = std::make_shared<Job>(Job{
        .p2p_type = m_nP2PType,
        .channel = m_nChannel,
        .wait_ms = options_.login_wait_ms,
        .pane = dlg->SelectedPane(),
        .owner = owner,
        .window = m_hMixWnd,
        .dlg = dlg,
        .create = m_nP2PType == P2P_TYPE_NEWP2P ? WorkerCreate(CreateRecord()) : WorkerCreate(),
        .start = starts().Begin(m_hMixWnd),
        .play = FillMixingPlayParam(*this, CreateRecord(), owner),
    });
    StartWorker([this, job](std::stop_token stop) {
        const P2PCalls& api = p2p_calls();
        api.SetP2PType(job->p2p_type);
        auto status = [&](int s) { FailStarts({job->start.id}, s, job->window); };
        // The combined picture rides on the device log-in as every live play does: the
        // control's own, or one made with the same device, user and password. Without the
        // process's client there is nothing to log in to: the interface refuses the start.
        if (job->p2p_type == P2P_TYPE_NEWP2P && job->play.handle &&
            !live_login(stop, job->wait_ms, job->create, job->channel, -3, status, job->owner,
                        job->start.phase.get()))
            return;
        PostToGui([id = job->start.id](CPlugraCtrl& c) { c.ArmStarts({id}); });
        int err = 0;
        p2p_handle_t* h = api.MixingRealPlayStart(&job->play, &err);
        // A start the interface refused is told at once: the client reports nothing of it.
        if (!h) return status(-1);
        hand_over(
            job->owner,
            [h, pane = job->pane, dlg = job->dlg](CPlugraCtrl& c) {
                if (c.Dlg() != dlg) return false;
                dlg->SetPaneMixHandle(pane, h);
                return true;
            },
            [h] { end_play(KeptPlay::mixed, h); });
    });
}

// ---- captions ----

void CPlugraCtrl::SetDisChName(const std::string& name) {
    CMainDlg* dlg = Dlg();
    if (!dlg || !dlg->PlayTool()) return;
    dlg->PlayTool()->SetCheckText(name);
    dlg->PlayTool()->widget()->update();
}

// Each stream button shows its whole name: fluent on stream 0's (223), standard on stream
// 1's (221), high definition on stream 2's (222). Their states do not change.
void CPlugraCtrl::setDefinitionNames(const std::string& fluency, const std::string& base,
                                     const std::string& high) {
    CMainDlg* dlg = Dlg();
    if (!dlg || !dlg->PlayTool()) return;
    const std::pair<int, const std::string*> names[] = {
        {kBtnStream0, &fluency}, {kBtnStream1, &base}, {kBtnStream2, &high}};
    for (const auto& [id, name] : names) {
        dlg->PlayTool()->Button(id)->SetText(*name);
        dlg->PlayTool()->Button(id)->update();
    }
}

// ---- statuses ----

void CPlugraCtrl::ApplyOffer(const uint8_t offered[3], bool enable_buttons) {
    for (int k = 0; k < 3; ++k) m_StreamOffer[size_t(k)] = offered[kStreamOfFlag[k]] ? 1 : 0;
    m_nStreamQuality = best_quality(offered);
    CMainDlg* dlg = Dlg();
    CtrlMainOwner* link = Link();
    if (!dlg || !link) return;
    link->set_offer(m_StreamOffer);
    link->SetCurrentStream(m_nStreamQuality);
    dlg->DisableStreamButtons();
    if (!enable_buttons) return;
    for (int k = 0; k < 3; ++k)
        if (m_StreamOffer[size_t(k)])
            dlg->SetStreamButtonsReady(button_of_stream(kStreamOfFlag[k]));
    dlg->ShowCurrentStream();
}

// ---- starts and their outcomes ----

// The starts' exports are about to be called: their live start time runs.
void CPlugraCtrl::ArmStarts(const std::vector<uint64_t>& ids) {
    for (uint64_t id : ids)
        starts().Arm(id, std::chrono::milliseconds(options_.live_start_timeout_ms));
    RearmLiveTimer();
}

// Timer 1 runs until the earliest pending start's time is up, and only while one is armed.
void CPlugraCtrl::RearmLiveTimer() {
    const auto next = starts().NextDeadline();
    if (!next) {
        window()->kill_timer(kTimerLiveStart);
        return;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*next - LiveStarts::Clock::now());
    window()->set_timer(kTimerLiveStart, int(std::max<long long>(left.count(), 1)));
}

// Any thread: a start's worker failed before the start; the first of `starts` still pending
// reports it (the others of a multi-screen start end with it).
void CPlugraCtrl::FailStarts(const std::vector<uint64_t>& ids, int status, HWND window) {
    PostToGui([ids, status, window](CPlugraCtrl& c) {
        bool pending = false;
        for (uint64_t id : ids) pending = c.starts().End(id) || pending;
        if (!pending) return;
        c.RearmLiveTimer();
        std::optional<StatusRecord> record;
        if (window) record = StatusRecord{window};
        c.OnLiveStatus(status, record, true);
    });
}

// The page started over (SelectType, ReleaseRec): pending starts end without an outcome.
void CPlugraCtrl::DropStarts() {
    starts().Clear();
    window()->kill_timer(kTimerLiveStart);
}

void CPlugraCtrl::OnTimer(int id) {
    if (id == kTimerLiveStart)
        OnLiveTimeout();
    else
        OnPlaybackTimer(id);
}

// A status of the client, or (outcome) a start's own failure reported by its worker. A play
// status (0, -1) of a window with a pending start is that start's outcome; one of a window
// whose start timed out comes too late and is dropped. The client's own losses (-2, -3) are
// told to the page unless one of its starts is still logging in: that start's worker reports
// the failure itself, once.
void CPlugraCtrl::OnLiveStatus(int status, const std::optional<StatusRecord>& record,
                               bool outcome) {
    const StatusRecord rec = record.value_or(StatusRecord{});
    const bool has_record = record.has_value();
    const HWND status_window = has_record ? rec.window : nullptr;
    const bool play_status = status == 0 || status == -1;
    if (play_status && !outcome) {
        if (const uint64_t start = starts().Find(status_window)) {
            starts().End(start);
            RearmLiveTimer();
        } else if (starts().TimedOut(status_window)) {
            return;
        }
    }
    const bool told = outcome || !starts().LoggingIn();
    CMainDlg* dlg = Dlg();
    CtrlMainOwner* link = Link();
    const bool ended = status == -1 || status == -10;
    if (dlg) {
        if ((m_nPlayType == PLAY_P2P_LIVE || m_nPlayType == PLAY_REMOTE) && dlg->LiveView()) {
            loading(dlg->LiveView()->Video(), false);
            if (ended) dlg->LiveView()->FillVideo();
        } else if (m_nPlayType == PLAY_MULTI_SCREEN && has_record && dlg->MultiView()) {
            const int pane = dlg->MultiView()->PaneIndexOfWnd(rec.window);
            if (pane >= 0) {
                loading(dlg->MultiView()->Pane(pane), false);
                if (ended) dlg->MultiView()->FillPane(pane);
            }
        }
    }
    // The process-wide flags and the page's events do not depend on the main window.
    switch (status) {
        case 0:
            if (dlg && has_record) {
                dlg->SetVideoWnd(rec.window);
                if (link && m_nP2PType == P2P_TYPE_NEWP2P &&
                    (m_nPlayType == PLAY_P2P_LIVE || m_nPlayType == PLAY_MULTI_SCREEN))
                    link->SetWindowChannel(rec.window, rec.channel, rec.stream);
            }
            window()->post_message(PLUGRA_WM_PLAYSTARTED, 0, has_record ? pack_status(rec) : 0);
            m_bPlayStarted = 1;
            FireEvent(kEventPlayStatus, int32_t(0));
            break;
        case -1:
            if (dlg && link && m_nMultiStart != 1)
                link->EraseWindow(has_record ? rec.window : dlg->SelectedPaneWnd());
            FireEvent(kEventPlayStatus, int32_t(-2));
            break;
        case -2:
            // The platform flag follows the client (its callback); a start that waited in
            // vain says -2 too.
            if (told) FireEvent(kEventPlayStatus, int32_t(-10));
            break;
        case -3:
            if (!outcome) p2p::finish_device_lost();
            if (told) FireEvent(kEventPlayStatus, int32_t(-11));
            break;
        case -4:
            // The device refused this control's log-in: a log-in other controls hold stays.
            FireEvent(kEventPlayStatus, int32_t(-12));
            break;
        case -5:
            FireEvent(kEventPlayStatus, int32_t(-13));
            break;
        case -10:
            window()->post_message(PLUGRA_WM_STOPPLAY, uintptr_t(has_record ? rec.window : nullptr),
                                   0);
            break;
        case -12:
        case 1024:
            OnPlaybackStatus(status);
            break;
        default:
            break;
    }
    if (((status <= -1 && status >= -5) || status == -11 || status == -12) &&
        p2p_calls().GetP2PType() == 1)
        p2p_calls().DeleteMapHwnd(m_hVideoWnd);
}

// A play started (status 0): the pane maps and the tool bar follow it.
void CPlugraCtrl::OnPlayStarted(intptr_t packed) {
    CMainDlg* dlg = Dlg();
    CtrlMainOwner* link = Link();
    if (!dlg || !link) return;
    StatusRecord rec;
    int pane = -1;
    if (unpack_status(packed, &rec) && dlg->MultiView())
        pane = dlg->MultiView()->PaneIndexOfWnd(rec.window);
    const int channel = pane >= 0 ? rec.channel + 1 : m_nChannel;
    if (pane < 0) pane = dlg->SelectedPane();
    if (m_nMultiPlayType == 1) {
        link->ErasePaneDevice(pane);
        if (m_nP2PType == P2P_TYPE_NEWP2P) link->SetPaneDevice(pane, m_strImageName);
    } else if (m_nMultiPlayType != 0) {
        link->SetPaneChannel(pane, channel);
    }
    dlg->SetPlayButtonPlaying(true);
    dlg->EnablePlayButtons(true);
    if (m_nP2PType == P2P_TYPE_NEWP2P && m_nPlayType == PLAY_MULTI_SCREEN) return;
    // The shown stream's button is disabled, the others enabled; in the single view a stream
    // the device does not offer stays disabled.
    CPlayToolDlg* tool = dlg->PlayTool();
    if (!tool) return;
    const int current = link->CurrentStream();
    const auto offer = link->StreamOffer();
    const bool by_offer = m_nP2PType == P2P_TYPE_NEWP2P && m_nPlayType == PLAY_P2P_LIVE;
    for (int k = 0; k < 3; ++k) {
        const int stream = kStreamOfFlag[k];
        tool->SetStreamButtonReady(button_of_stream(stream),
                                   stream != current && (!by_offer || offer[size_t(k)] == 1));
    }
}

// A play ended by itself in `window` (status -10): that play alone stops, its recording
// ending first; the tool bar is reset when it showed that play.
void CPlugraCtrl::OnPlayEnded(HWND window) {
    CMainDlg* dlg = Dlg();
    CtrlMainOwner* link = Link();
    if (dlg && link) {
        const bool p2p = m_nP2PType == P2P_TYPE_NEWP2P;
        bool shown = true;
        const int pane = dlg->MultiView() ? dlg->MultiView()->PaneIndexOfWnd(window) : -1;
        // The ended play is stopped by its own kind, whatever the P2P type is now.
        if (pane >= 0) {
            if (dlg->PaneRecording(pane)) dlg->EndPaneRecording(pane);
            end_play(KeptPlay::live, dlg->PaneLiveHandle(pane));
            end_play(KeptPlay::mixed, dlg->PaneMixHandle(pane));
            dlg->SetPaneLiveHandle(pane, nullptr);
            dlg->SetPaneMixHandle(pane, nullptr);
            link->ErasePaneChannel(pane);
            link->ErasePaneDevice(pane);
            dlg->MultiView()->FillPane(pane);
            shown = pane == dlg->SelectedPane();
        } else if (window && window == dlg->LiveVideoWnd()) {
            end_play(KeptPlay::live, dlg->LiveHandle());
            dlg->SetLiveHandle(nullptr);
            const int sel = dlg->SelectedPane();
            if (p2p_handle_t* h = dlg->PaneMixHandle(sel); h && m_hMixWnd == window) {
                end_play(KeptPlay::mixed, h);
                dlg->SetPaneMixHandle(sel, nullptr);
            }
            // A recording of the single view ends with the play and takes its final name.
            if (dlg->PlayTool() && dlg->PlayTool()->Recording()) dlg->StartStopRecordThread();
        }
        if (window) link->EraseWindow(window);
        if (shown) {
            if (p2p && m_nPlayType != PLAY_LOCAL_FILE) dlg->SetPlayButtonPlaying(false);
            dlg->SetRecordButtonRecording(false);
            dlg->SetPlayingFlag(false);
            dlg->SetRecordingFlag(false);
            dlg->EnablePlayButtons(false);
        }
    }
    FireEvent(kEventPlayStatus, int32_t(-3));
}

// No status came within the live start's time: the live plays stop and the page hears
// TimeOut.
void CPlugraCtrl::OnLiveTimeout() {
    const bool expired = !starts().TakeExpired(LiveStarts::Clock::now()).empty();
    RearmLiveTimer();
    if (!expired) return;
    // Each play stops by its own kind, whatever the P2P type is now.
    if (PlugraMainWindow* main = main_window()) {
        end_play(KeptPlay::live, main->LivePlay());
        main->SetLivePlay(nullptr);
    }
    CMainDlg* dlg = Dlg();
    if (dlg) {
        for (int pane = 0; pane < 4; ++pane) {
            if (uint32_t h = uint32_t(dlg->PaneDirectHandle(pane))) {
                Quorin_Close(h);
                dlg->SetPaneDirectHandle(pane, 0);
            }
            end_play(KeptPlay::mixed, dlg->PaneMixHandle(pane));
            dlg->SetPaneMixHandle(pane, nullptr);
            end_play(KeptPlay::live, dlg->PaneLiveHandle(pane));
            dlg->SetPaneLiveHandle(pane, nullptr);
            // Nothing loads any more.
            if (dlg->MultiView()) loading(dlg->MultiView()->Pane(pane), false);
        }
        if (dlg->LiveView()) loading(dlg->LiveView()->Video(), false);
    }
    FireEvent(kEventTimeOut);
}

// The plays are P2P plays by their kinds (the single view of play types 1 and 4, a pane
// holding a P2P play), whatever the P2P type is now.
void CPlugraCtrl::EndP2PRecordings() {
    CMainDlg* dlg = Dlg();
    if (!dlg) return;
    if (m_nPlayType == PLAY_P2P_LIVE || m_nPlayType == PLAY_REMOTE) {
        dlg->EndSingleRecording();
    } else if (m_nPlayType == PLAY_MULTI_SCREEN) {
        bool ended = false;
        for (int pane = 0; pane < 4; ++pane)
            if (dlg->PaneRecording(pane) &&
                (dlg->PaneLiveHandle(pane) || dlg->PaneMixHandle(pane))) {
                dlg->EndPaneRecording(pane);
                ended = true;
            }
        if (!ended) return;
    } else {
        return;
    }
    dlg->SetRecordButtonRecording(false);
}

void CPlugraCtrl::ReleaseLive() {
    DropStarts();
    m_StreamOffer = {};
    m_nMultiStart = 0;
    m_nPaneChannel.fill(0);
    if (CtrlMainOwner* link = Link()) {
        link->set_offer({});
        link->clear_maps();
    }
}
