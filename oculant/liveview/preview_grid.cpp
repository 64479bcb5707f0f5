#include "preview_grid.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/name_claim.h"
#include "language.h"
#include "log/log_tool.h"
#include "split_layout.h"
#include "write_failure.h"

namespace {

constexpr int kTextWindow = 77;
constexpr int kTextOffline = 306, kTextOnline = 308;
constexpr int kTextStreamStopped = 1115, kTextVideoReopened = 317;
constexpr int kTextLoginFailed = 1026;  // 1026..1029 for codes 4..7
constexpr int kTextLoginRefused = 1147;
constexpr int kTextLayoutNotSaved = 3167;

bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

int PaneHitZone(const RECT& v, POINT p) {
    if (p.x < v.left || p.x >= v.right || p.y < v.top || p.y >= v.bottom) return kZoneCentre;
    const int dx = (v.right - v.left) / 8, dy = (v.bottom - v.top) / 8;
    // Strict on both sides: a point on a band's border counts to the middle.
    const bool top = v.top < p.y && p.y < v.top + dy;
    const bool bottom = v.bottom - dy < p.y && p.y < v.bottom;
    if (v.left < p.x && p.x < v.left + dx) return top ? 0 : bottom ? 2 : 1;
    if (v.right - dx < p.x && p.x < v.right) return top ? 6 : bottom ? 4 : 5;
    return top ? 7 : bottom ? 3 : kZoneCentre;
}

uint32_t PaneZoneCommand(int zone) {
    // Up-left, left, down-left, down, down-right, right, up-right, up.
    static constexpr uint32_t kCommands[kZoneCentre] = {6, 2, 7, 5, 9, 3, 8, 4};
    return zone >= 0 && zone < kZoneCentre ? kCommands[zone] : 0;
}

int VideoStateText(int state) {
    switch (state) {
        case kVideoStopped:
            return 1115;
        case kVideoOffline:
            return 1122;
        case kVideoOpening:
            return 1120;
        case kVideoWaiting:
            return 1233;
        case kVideoFailed:
            return 2140;
        case kVideoNoVideo:
            return 3122;
        default:
            return 0;
    }
}

int PaneShownState(const PreviewPane& p) {
    // An offline device, a stopped stream or a picture say more.
    if (p.no_video && (p.state == kVideoOpening || p.state == kVideoFailed)) return kVideoNoVideo;
    return p.state;
}

CPreviewGrid::CPreviewGrid(CDeviceObjMgr& mgr, std::string layout_path, Hooks hooks)
    : mgr_(mgr), layout_path_(std::move(layout_path)), hooks_(std::move(hooks)) {
    for (int i = 0; i < kPaneCount; ++i) {
        panes_[size_t(i)] = std::make_unique<PreviewPane>();
        panes_[size_t(i)]->index = i;
        panes_[size_t(i)]->slot = i;
        SetIdleTitle(*panes_[size_t(i)]);
    }
}

void CPreviewGrid::Init() {
    PreviewLayout layout;
    if (!layout_path_.empty()) ReadPreviewLayout(layout_path_, &layout);
    count_ = layout.count;
    variant_ = layout.variant;
    for (int i = 0; i < kPaneCount; ++i) {
        PreviewPane& p = *panes_[size_t(i)];
        if (size_t(i) < layout.bindings.size()) {
            p.DevID = layout.bindings[size_t(i)].DevID;
            p.ChannelID = layout.bindings[size_t(i)].ChannelID;
            reserved_[size_t(i)] = layout.bindings[size_t(i)].Reserved;
        }
        RefreshBinding(p);
    }
    page_ = 0;
    selected_ = 0;
    LayoutPage();
    Changed();
}

void CPreviewGrid::Shutdown() {
    for (auto& p : panes_)
        if (p->video_open) CloseVideo(p->index, false);
    // Every recording has stopped and its file is closed (the library closes it before its
    // stop returns). Their ends would be reported to a grid that is gone: each file takes
    // its end time now, as its report would have given it.
    for (const auto& [channel, files] : records_)
        for (const Recording& r : files) RenameRecFileWithEndTime(r.path);
    records_.clear();
}

// ---- geometry ----

void CPreviewGrid::SetClientRect(const RECT& rc) {
    client_ = rc;
    keep_selection_ = true;
    LayoutPage();
    keep_selection_ = false;
    Changed();
}

void CPreviewGrid::SetLeftPaneShown(bool shown) {
    left_shown_ = shown;
    SetClientRect(client_);
}

void CPreviewGrid::SetFullScreen(bool full) {
    full_screen_ = full;
    SetClientRect(client_);
}

RECT CPreviewGrid::GridArea() const {
    // Full screen: the view lies on the whole screen and its tool bar is hidden, so the
    // grid keeps 2 pixels from every edge (the top too: more leaves a black band).
    if (full_screen_)
        return {client_.left + 2, client_.top + 2, client_.right - 2, client_.bottom - 2};
    return {client_.left + (left_shown_ ? 0 : 2), client_.top + 2, client_.right - 2,
            client_.bottom - 38};
}

RECT CPreviewGrid::SinglePaneArea() const {
    RECT a = GridArea();
    return {a.left + 2, a.top + 2, a.right - 2, a.bottom - 2};
}

RECT CPreviewGrid::SelectionFrame() const {
    if (single_view_) return SinglePaneArea();
    const PreviewPane* p = GetPane(selected_);
    return p ? p->rect : RECT{};
}

int CPreviewGrid::LastPage() const { return (kPaneCount + count_ - 1) / count_ - 1; }

void CPreviewGrid::LayoutPage() {
    RECT rects[kPaneCount] = {};
    CalcSplitRects(GridArea(), count_, rects, RECT{2, 2, 2, 2}, variant_);
    for (auto& p : panes_) p->visible = false;
    for (int i = 0; i < count_; ++i) {
        PreviewPane& p = *panes_[size_t(PaneAt(page_, i))];
        p.rect = rects[i];
        p.visible = !single_view_;
    }
    if (single_view_) {
        maximised_ = selected_;
        panes_[size_t(selected_)]->visible = true;
    }
}

PreviewPane* CPreviewGrid::GetPane(int index) {
    return index >= 0 && index < kPaneCount ? panes_[size_t(index)].get() : nullptr;
}

const PreviewPane* CPreviewGrid::GetPane(int index) const {
    return index >= 0 && index < kPaneCount ? panes_[size_t(index)].get() : nullptr;
}

// ---- selection, pages, views ----

void CPreviewGrid::SelectPane(int index) {
    PreviewPane* p = GetPane(index);
    if (!p) return;
    if (single_view_) {
        if (PreviewPane* m = GetPane(maximised_)) m->blinking = false;
    } else {
        p->blinking = false;
    }
    selected_ = index;
    if (hooks_.pane_selected) hooks_.pane_selected();
    Changed();
}

PreviewPane* CPreviewGrid::FindFreePane() {
    for (int i = 0; i < count_; ++i) {
        PreviewPane& p = *panes_[size_t(PaneAt(page_, i))];
        if (p.DevID == 0 && p.ChannelID == 0 && !p.video_open) return &p;
    }
    return nullptr;
}

PreviewPane* CPreviewGrid::FindPaneByChannel(int32_t channel_id) {
    if (channel_id == 0) return nullptr;
    for (auto& p : panes_)
        if (p->ChannelID == channel_id) return p.get();
    return nullptr;
}

int CPreviewGrid::PaneFromPoint(int x, int y) const {
    if (single_view_) return Contains(SinglePaneArea(), x, y) ? selected_ : -1;
    for (int i = 0; i < count_; ++i) {
        int idx = PaneAt(page_, i);
        if (Contains(panes_[size_t(idx)]->rect, x, y)) return idx;
    }
    return -1;
}

void CPreviewGrid::ShowPage(int target) {
    if (!keep_selection_) {
        selected_ = PaneAt(target, 0);
        if (hooks_.pane_selected) hooks_.pane_selected();
    }
    page_ = target;
    LayoutPage();
    keep_selection_ = false;
    Changed();
}

void CPreviewGrid::PrevPage() {
    if (page_ < 1) return;
    ShowPage(page_ - 1);
}

void CPreviewGrid::NextPage() {
    if (page_ >= LastPage()) return;
    ShowPage(page_ + 1);
}

void CPreviewGrid::MaximisePane(int index) {
    selected_ = index;
    single_view_ = true;
    LayoutPage();
    if (hooks_.pane_selected) hooks_.pane_selected();
    Changed();
}

void CPreviewGrid::ShowCurrentPage(int index) {
    if (page_ > LastPage()) return;
    single_view_ = false;
    maximised_ = -1;
    selected_ = index;
    if (hooks_.pane_selected) hooks_.pane_selected();
    LayoutPage();
    Changed();
}

void CPreviewGrid::ToggleMaximise(int index) {
    if (!GetPane(index)) return;
    if (single_view_)
        ShowCurrentPage(index);
    else
        MaximisePane(index);
}

void CPreviewGrid::ChangeSplit(int count, int variant) {
    if (!IsSplitLayout(count, variant)) return;
    if (single_view_) ShowCurrentPage(selected_);
    if (count == count_ && variant == variant_) return;
    count_ = count;
    variant_ = variant;
    keep_selection_ = false;
    ShowPage(0);
    // Panes off the new first page keep what they show, and so does the file.
    SaveLayout();
}

void CPreviewGrid::SwapPanes(int from, int to) {
    if (from == to || !GetPane(from) || !GetPane(to)) return;
    PreviewPane& a = *panes_[size_t(from)];
    PreviewPane& b = *panes_[size_t(to)];
    std::swap(a.rect, b.rect);
    std::swap(a.visible, b.visible);
    std::swap(a.index, b.index);
    std::swap(panes_[size_t(from)], panes_[size_t(to)]);
    for (PreviewPane* p : {&a, &b}) {
        if (p->video_open) {
            if (_CHANNEL_INFO__* c = mgr_.FindChannel(p->ChannelID)) c->PaneIndex = p->index;
        } else if (!p->bound()) {
            SetIdleTitle(*p);
        }
    }
    if (sound_pane_ == from)
        sound_pane_ = to;
    else if (sound_pane_ == to)
        sound_pane_ = from;
    selected_ = to;
    if (hooks_.pane_selected) hooks_.pane_selected();
    SaveLayout();
    Changed();
}

void CPreviewGrid::SetSoundPane(int index) {
    if (sound_pane_ != index) {
        if (PreviewPane* old = GetPane(sound_pane_); old && old->sound_open) {
            mgr_.CloseSound(old->DevID, old->ChannelID);
            old->sound_open = false;
        }
    }
    sound_pane_ = index;
}

// ---- panes ----

void CPreviewGrid::SetIdleTitle(PreviewPane& p) {
    char t[64];
    std::snprintf(t, sizeof t, "%d", p.index + 1);
    p.title = GetXmlString(kTextWindow) + t;
}

void CPreviewGrid::SetChannelTitle(PreviewPane& p, const _SERVER_INFO__& d,
                                   const _CHANNEL_INFO__& c) {
    p.title = std::string(d.ServerName) + "-" + c.ChName;
}

void CPreviewGrid::RefreshBinding(PreviewPane& p) {
    _SERVER_INFO__* d = p.bound() ? mgr_.FindDevice(p.DevID) : nullptr;
    _CHANNEL_INFO__* c = p.bound() ? mgr_.FindChannel(p.ChannelID) : nullptr;
    if (d && c && c->DevID == p.DevID) {
        SetChannelTitle(p, *d, *c);
        SetState(p, kVideoWaiting);
    } else {
        p.DevID = p.ChannelID = 0;
        SetIdleTitle(p);
        SetState(p, kVideoIdle);
    }
}

void CPreviewGrid::SetState(PreviewPane& p, int state) {
    // An offline device is not shown as a stopped stream.
    if (state == kVideoStopped && p.state == kVideoOffline) return;
    p.state = state;
}

int64_t CPreviewGrid::Now() const {
    if (hooks_.now_ms) return hooks_.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CPreviewGrid::DeviceOnline(int32_t dev_id) {
    const _SERVER_INFO__* d = mgr_.FindDevice(dev_id);
    return d && d->Online != 0;
}

void CPreviewGrid::StreamLost(PreviewPane& p, int state) {
    int delay = p.reopen_delay_ms;
    bool played = p.started_at_ms != 0 && Now() - p.started_at_ms >= kPlayedMs;
    bool offline = p.state == kVideoOffline;
    const bool no_video = p.no_video;
    // Its recording ends with it, and its file's notice says so.
    if (p.recording)
        if (auto it = records_.find(p.ChannelID); it != records_.end() && !it->second.empty())
            it->second.back().why = kWhyStreamEnded;
    // The stream object goes with its threads: a pane without a stream costs nothing.
    CloseVideo(p.index, false);
    p.reopen_delay_ms = played ? 0 : delay;
    p.reopening = true;
    p.no_video = no_video;
    p.state = offline ? kVideoOffline : state;
    if (!offline) PlanReopen(p);
}

void CPreviewGrid::PlanReopen(PreviewPane& p) {
    if (!DeviceOnline(p.DevID)) {
        // Nothing to try until the device logs in again (1177 reopens it).
        p.state = kVideoOffline;
        p.reopen_at_ms = 0;
        ArmWake();
        return;
    }
    p.reopen_delay_ms =
        p.reopen_delay_ms == 0 ? kReopenFirstMs : std::min(2 * p.reopen_delay_ms, kReopenMaxMs);
    p.reopen_at_ms = Now() + p.reopen_delay_ms;
    ArmWake();
}

void CPreviewGrid::ArmWake() {
    if (!hooks_.wake_after) return;
    int64_t first = 0;
    for (auto& p : panes_)
        for (int64_t at : {p->reopen_at_ms, p->open_deadline_ms, p->no_video_at_ms})
            if (at && (first == 0 || at < first)) first = at;
    hooks_.wake_after(first == 0 ? -1 : int(std::max<int64_t>(first - Now(), 0)));
}

void CPreviewGrid::RunReopens() {
    int64_t now = Now();
    for (auto& p : panes_) {
        if (p->no_video_at_ms && p->no_video_at_ms <= now) {
            p->no_video_at_ms = 0;
            if (p->video_open && p->state != kVideoStarted) p->no_video = true;
        }
        if (p->open_deadline_ms && p->open_deadline_ms <= now) {
            p->open_deadline_ms = 0;
            if (p->video_open) {
                p->no_video = true;
                StreamLost(*p, kVideoFailed);
            }
        }
    }
    for (int i = 0; i < kPaneCount; ++i) {
        PreviewPane& p = *panes_[size_t(i)];
        if (p.reopen_at_ms == 0 || p.reopen_at_ms > now) continue;
        p.reopen_at_ms = 0;
        if (!p.bound() || p.video_open) continue;
        if (!DeviceOnline(p.DevID)) {
            p.state = kVideoOffline;
            continue;
        }
        p.reopening = true;
        OpenVideo(i, p.DevID, p.ChannelID);
    }
    ArmWake();
    Changed();
}

std::vector<PaneBinding> CPreviewGrid::Bindings() const {
    // A smaller split leaves panes playing off its first page: they are kept
    // too, so the file never says less than the panes show.
    int n = count_;
    for (int i = kPaneCount - 1; i >= n; --i)
        if (panes_[size_t(i)]->bound()) {
            n = i + 1;
            break;
        }
    std::vector<PaneBinding> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const PreviewPane& p = *panes_[size_t(i)];
        out[size_t(i)] = {p.DevID, p.ChannelID, reserved_[size_t(i)]};
    }
    return out;
}

void CPreviewGrid::SaveLayout() {
    if (layout_path_.empty()) return;
    int error = 0;
    if (SavePreviewLayout(layout_path_, PreviewLayout{count_, variant_, Bindings()}, &error)) {
        layout_unsaved_told_ = false;
        return;
    }
    // Every change of the panes saves the layout: a settings folder that takes no file would
    // say so at each one. Told once, and again only after a save went through.
    if (layout_unsaved_told_) return;
    layout_unsaved_told_ = true;
    const std::string said = FilledText(kTextLayoutNotSaved, {{'X', WriteFailureReason(error)}});
    LogTool::WriteLogEx(0, 4, __func__, __LINE__, "%s (%s, %d)", said.c_str(), layout_path_.c_str(),
                        error);
    if (hooks_.notice) hooks_.notice(kNoticeText, said);
}

void CPreviewGrid::OpenVideo(int index, int32_t dev_id, int32_t channel_id) {
    PreviewPane* p = GetPane(index);
    if (!p) return;
    p->DevID = dev_id;
    p->ChannelID = channel_id;
    _SERVER_INFO__* d = mgr_.FindDevice(dev_id);
    _CHANNEL_INFO__* c = mgr_.FindChannel(channel_id);
    if (!d || !c || c->DevID != dev_id) {
        p->DevID = p->ChannelID = 0;  // no such channel: the pane shows none
        SaveLayout();
        Changed();
        return;
    }
    if (c->PaneIndex != -1 && c->PaneIndex != index) {
        // Shown elsewhere already: one channel is never shown twice. A pane
        // index that no open pane backs is a leftover and does not refuse.
        const PreviewPane* other = GetPane(c->PaneIndex);
        if (other && other->video_open && other->ChannelID == channel_id) {
            p->DevID = p->ChannelID = 0;
            SaveLayout();
            Changed();
            return;
        }
    }
    SetChannelTitle(*p, *d, *c);
    SetState(*p, kVideoOpening);
    PreviewTarget target;
    target.DevID = dev_id;
    target.ChannelID = channel_id;
    target.Window = hooks_.video_window ? hooks_.video_window(p->slot) : nullptr;
    target.PaneIndex = index;
    p->started_at_ms = 0;
    if (mgr_.StartPreview(target) == 0) {
        // No stream is coming: the pane says so and keeps its binding, and
        // the channel stays free to be opened again here or elsewhere; it
        // is tried again later while the device is online.
        p->video_open = false;
        p->state = kVideoFailed;
        PlanReopen(*p);
    } else {
        p->video_open = true;
        p->open_deadline_ms = Now() + kOpenTimeoutMs;
        // Said already while a pane tries again: the wait runs from its first attempt.
        if (!p->no_video) p->no_video_at_ms = Now() + kNoVideoMs;
        ArmWake();
    }
    SaveLayout();
    Changed();
}

void CPreviewGrid::CloseVideo(int index, bool unbind) {
    PreviewPane* p = GetPane(index);
    if (!p) return;
    if (p->video_open) {
        if (p->recording) ToggleRecord(index);
        if (p->sound_open) {
            mgr_.CloseSound(p->DevID, p->ChannelID);
            p->sound_open = false;
            if (sound_pane_ == index) sound_pane_ = -1;
        }
        mgr_.StopDualTalkOfDevice(p->DevID);
        if (p->positioning_3d) {
            // Taken back from the stream before it stops; the window deletes it.
            mgr_.SetDrawDCObj(p->DevID, p->ChannelID, nullptr);
            p->positioning_3d = false;
        }
        PreviewTarget target;
        target.DevID = p->DevID;
        target.ChannelID = p->ChannelID;
        // Only the pane whose stream it is stops it: a bound pane that waits
        // must not stop the same channel playing in another pane.
        mgr_.StopPreview(target);
        p->video_open = false;
        p->actual_proportion = false;
    } else if (p->DevID == 0 && p->ChannelID == 0) {
        return;
    }
    p->reopen_delay_ms = 0;
    p->reopen_at_ms = 0;
    p->reopening = false;
    p->open_deadline_ms = 0;
    p->no_video = false;
    p->no_video_at_ms = 0;
    ArmWake();
    if (unbind) {
        p->DevID = p->ChannelID = 0;
        SaveLayout();
        SetIdleTitle(*p);
    }
    p->blinking = false;
    p->state = kVideoIdle;
    Changed();
}

void CPreviewGrid::Unbind(int index) {
    PreviewPane* p = GetPane(index);
    if (!p || p->video_open) return;
    p->DevID = p->ChannelID = 0;
    p->reopen_delay_ms = 0;
    p->reopen_at_ms = 0;
    p->reopening = false;
    p->no_video = false;
    p->no_video_at_ms = 0;
    ArmWake();
    SaveLayout();
    SetIdleTitle(*p);
    p->state = kVideoIdle;
    Changed();
}

void CPreviewGrid::ToggleSound(int index) {
    PreviewPane* p = GetPane(index);
    if (!p || !p->video_open) return;
    if (p->sound_open) {
        mgr_.CloseSound(p->DevID, p->ChannelID);
        p->sound_open = false;
        if (sound_pane_ == index) sound_pane_ = -1;
    } else {
        mgr_.OpenSound(p->DevID, p->ChannelID);
        SetSoundPane(index);
        p->sound_open = true;
    }
    Changed();
}

void CPreviewGrid::ToggleRecord(int index) {
    PreviewPane* p = GetPane(index);
    if (!p || !p->video_open) return;
    PreviewTarget target;
    target.DevID = p->DevID;
    target.ChannelID = p->ChannelID;
    if (p->recording) {
        mgr_.StopLocalRecord(target);
        p->recording = false;
    } else {
        target.Path = hooks_.record_file ? hooks_.record_file(p->DevID, p->ChannelID) : "";
        // A refused start lights nothing and has no file to report: it is told now.
        const int started = target.Path.empty() ? 0 : mgr_.StartLocalRecord(target);
        if (started == 1) {
            p->recording = true;
            records_[p->ChannelID].push_back({target.Path, 0, p->slot});
        } else {
            const int why = target.Path.empty() ? kWhyFolderNotMade
                            : started < 0       ? -started
                                                : kWhyRefused;
            TellFailure(kTextRecordingNotStarted, p->ChannelID, why, target.Path);
        }
    }
    Changed();
}

void CPreviewGrid::Capture(int index) {
    PreviewPane* p = GetPane(index);
    if (!p || !p->video_open) return;
    std::string path = hooks_.capture_file ? hooks_.capture_file(p->DevID, p->ChannelID) : "";
    if (path.empty()) {
        TellFailure(kTextSnapshotNotSaved, p->ChannelID, kWhyFolderNotMade, path);
        return;
    }
    p->snapshot_path = path;
    ++p->snapshots_owed;
    mgr_.CaptureStream(p->DevID, p->ChannelID, path);
}

void CPreviewGrid::Toggle3DPositioning(int index) {
    PreviewPane* p = GetPane(index);
    if (!p || !p->video_open) return;
    p->positioning_3d = !p->positioning_3d;
    Changed();
}

bool CPreviewGrid::PtzZones(int index) const {
    const PreviewPane* p = GetPane(index);
    if (!p || !p->video_open || p->positioning_3d) return false;
    const _SERVER_INFO__* d = mgr_.FindDevice(p->DevID);
    return d && mgr_.FindChannel(p->ChannelID) && (d->Capability.SystemCap & 1);
}

void CPreviewGrid::PanePtz(int index, uint32_t action, uint32_t flag, uint32_t speed) {
    const PreviewPane* p = GetPane(index);
    if (!p || !p->bound()) return;
    PtzTarget t;
    t.DevID = p->DevID;
    t.ChannelID = p->ChannelID;
    t.Command.Action = action;
    t.Command.Flag = flag;
    t.Command.Speed = speed;
    mgr_.PtzControl(t);
}

void CPreviewGrid::ToggleActualProportion(int index) {
    PreviewPane* p = GetPane(index);
    if (!p || !p->video_open) return;
    p->actual_proportion = !p->actual_proportion;
    mgr_.SetRenderActualProportion(p->DevID, p->ChannelID, p->actual_proportion ? 1 : 0);
    Changed();
}

base::MenuTable CPreviewGrid::ContextMenu(int index, bool title_bar) const {
    base::MenuTable menu;
    const PreviewPane* p = GetPane(index);
    if (!p) return menu;
    if (p->video_open) {
        menu.item_width = 150;
        menu.item_height = 20;
        menu.entries = {{kPaneClose, 179},
                        {kPaneRecord, 80, false, p->recording},
                        {kPaneCapture, 81},
                        {kPaneSound, 82, false, p->sound_open},
                        {kPane3D, 995, false, p->positioning_3d},
                        {kPaneActualProportion, 345, false, p->actual_proportion}};
    } else if (!full_screen_ && p->bound()) {
        menu.item_width = 100;
        menu.item_height = 20;
        menu.entries = {{kPaneUnbind, 179}};
        return menu;
    }
    if (full_screen_) {
        menu.item_width = 150;
        menu.item_height = 20;
        menu.entries.push_back({kPaneTitleBar, 243, false, title_bar});
        menu.entries.push_back({kPaneFullScreen, 244});
    }
    return menu;
}

bool CPreviewGrid::OpenChannelInSelectedPane(int32_t channel_id) {
    _CHANNEL_INFO__* c = mgr_.FindChannel(channel_id);
    if (!c) return false;
    int32_t dev_id = c->DevID;
    CloseVideo(selected_, false);
    OpenVideo(selected_, dev_id, channel_id);
    return true;
}

void CPreviewGrid::DropChannel(int index, int32_t dev_id, int32_t channel_id) {
    if (!GetPane(index)) return;
    for (auto& p : panes_)
        if (p->ChannelID == channel_id && p->video_open) CloseVideo(p->index, true);
    SelectPane(index);
    CloseVideo(index, false);
    OpenVideo(index, dev_id, channel_id);
}

void CPreviewGrid::CloseVideoOfChannel(int32_t channel_id) {
    if (channel_id == 0) return;
    for (int i = 0; i < kPaneCount; ++i)
        if (panes_[size_t(i)]->ChannelID == channel_id) CloseVideo(i, true);
}

template <class F>
void CPreviewGrid::ForPanesOf(int32_t dev_id, int32_t channel_id, F f) {
    for (int i = 0; i < kPaneCount; ++i) {
        PreviewPane& p = *panes_[size_t(i)];
        if (p.DevID == dev_id && (channel_id == 0 || p.ChannelID == channel_id)) f(p);
    }
}

bool CPreviewGrid::Names(uint32_t msg, int32_t dev, int32_t ch) {
    if (dev == 0 || mgr_.FindDevice(dev) == nullptr) return false;
    // The log-in messages carry a code where the others carry the channel.
    if (ch == 0 || msg == WM_DEVICE_LOGIN_FAILED || msg == WM_DEVICE_LOGIN_REFUSED) return true;
    _CHANNEL_INFO__* c = mgr_.FindChannel(ch);
    return c && c->DevID == dev;
}

void CPreviewGrid::LogEvent(int32_t dev, int text) {
    if (hooks_.log_event) hooks_.log_event(dev, text);
}

bool CPreviewGrid::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    const int32_t dev = int32_t(wparam);
    const int32_t ch = int32_t(lparam);
    // Messages are posted from other threads and may arrive after the
    // device or channel they name was removed: those change nothing.
    const bool named = Names(msg, dev, ch);
    const bool named_channel = named && ch != 0;
    switch (msg) {
        case WM_DEVICE_ONLINE:
            break;
        case WM_DEVICE_OFFLINE:
            if (named) OnDeviceOffline(dev);
            break;
        case WM_DEVICE_REOPEN:
        case WM_DEVICE_OPEN_FIRST:
            if (named) OnDeviceOnline(dev, msg == WM_DEVICE_OPEN_FIRST);
            break;
        case WM_STREAM_STARTED:
            if (named_channel) OnStreamStarted(dev, ch);
            break;
        case WM_STREAM_STOPPED:
            if (named_channel) OnStreamStopped(dev, ch);
            break;
        case WM_DEVICE_LOGIN_FAILED:
            if (named && lparam >= 4 && lparam <= 7)
                LogEvent(dev, kTextLoginFailed + int(lparam) - 4);
            break;
        case WM_STREAM_ERROR:
            if (named_channel) OnStreamError(dev, ch);
            break;
        case WM_STREAM_NO_MEDIA:
            if (named_channel) OnStreamNoMedia(dev, ch);
            break;
        case WM_DEVICE_LOGIN_REFUSED:
            if (named) LogEvent(dev, kTextLoginRefused);
            break;
        case WM_SNAPSHOT_DONE:
            if (named_channel) OnSnapshotDone(dev, ch, FileEndOf(lparam));
            break;
        case WM_RECORD_DONE:
            OnRecordDone(ch, FileEndOf(lparam));
            break;
        case WM_ALARM_START:
        case WM_ALARM_STOP:
            if (named) OnAlarm(dev, msg == WM_ALARM_START);
            break;
        default:
            return false;
    }
    Changed();
    return true;
}

void CPreviewGrid::OnDeviceOffline(int32_t dev) {
    // No reopening while the device is away: its log-in brings 1177.
    ForPanesOf(dev, 0, [&](PreviewPane& p) {
        SetState(p, kVideoOffline);
        p.reopen_at_ms = 0;
        // Its log-in starts the wait for a picture afresh.
        p.no_video = false;
        p.no_video_at_ms = 0;
    });
    ArmWake();
    LogEvent(dev, kTextOffline);
}

void CPreviewGrid::OnDeviceOnline(int32_t dev, bool open_first) {
    // The device is online (1181: its first log-in since the add dialog made it, or
    // since an edit of it). Waiting panes open; panes the device left offline or whose
    // last start failed open again so the picture resumes.
    // A stream that stopped and waits for its next attempt opens now.
    ForPanesOf(dev, 0, [&](PreviewPane& p) {
        if (p.state == kVideoWaiting || p.state == kVideoFailed || p.state == kVideoOffline ||
            (p.state == kVideoStopped && !p.video_open)) {
            int32_t c = p.ChannelID;
            bool again = p.state != kVideoWaiting;
            if (p.video_open) CloseVideo(p.index, false);
            p.reopen_at_ms = 0;
            p.reopening = again;
            OpenVideo(p.index, dev, c);
        }
    });
    // A new device shows its first channel in a free pane, unless a pane has it.
    if (open_first)
        if (_CHANNEL_INFO__* c = mgr_.FindChannelOfDevice(dev, 0);
            c && !FindPaneByChannel(c->ChannelID))
            if (PreviewPane* p = FindFreePane()) OpenVideo(p->index, dev, c->ChannelID);
    ArmWake();
    LogEvent(dev, kTextOnline);
}

void CPreviewGrid::OnStreamStarted(int32_t dev, int32_t ch) {
    ForPanesOf(dev, ch, [&](PreviewPane& p) {
        if (!p.video_open) return;
        SetState(p, kVideoStarted);
        p.started_at_ms = Now();
        p.open_deadline_ms = 0;
        p.no_video = false;
        p.no_video_at_ms = 0;
        // A pane that opened its stream again says the picture is back.
        if (p.reopening) {
            p.reopening = false;
            LogEvent(dev, kTextVideoReopened);
        }
    });
    ArmWake();
}

void CPreviewGrid::OnStreamStopped(int32_t dev, int32_t ch) {
    // A late stop of a stream the pane closed already says nothing.
    // Until a picture comes again the pane says so: no old picture without a word
    // while it opens the stream again.
    bool stopped = false;
    ForPanesOf(dev, ch, [&](PreviewPane& p) {
        if (!p.video_open) return;
        p.no_video = true;
        StreamLost(p, kVideoStopped);
        stopped = true;
    });
    if (stopped) LogEvent(dev, kTextStreamStopped);
}

void CPreviewGrid::OnStreamError(int32_t dev, int32_t ch) {
    // Only panes that play the stream close it; a pane whose start
    // failed has planned its next attempt already. The library's word
    // that no picture comes is said at once.
    ForPanesOf(dev, ch, [&](PreviewPane& p) {
        if (!p.video_open) return;
        p.no_video = true;
        StreamLost(p, kVideoFailed);
    });
}

void CPreviewGrid::OnStreamNoMedia(int32_t dev, int32_t ch) {
    // The library opens the stream again by itself: a pane still waiting for its
    // first picture only says so. One that played has lost its pictures (no word
    // would tell it they are back): it says so at once and opens the stream again.
    ForPanesOf(dev, ch, [&](PreviewPane& p) {
        if (!p.video_open) return;
        p.no_video = true;
        if (p.state == kVideoStarted) StreamLost(p, kVideoFailed);
    });
}

void CPreviewGrid::OnSnapshotDone(int32_t dev, int32_t ch, FileEnd end) {
    // One pane that asked for a snapshot of the channel, the one that shows it first: not
    // every pane bound to the channel (one that waits keeps the path of its last snapshot).
    PreviewPane* asked = nullptr;
    ForPanesOf(dev, ch, [&](PreviewPane& p) {
        if (p.snapshots_owed > 0 && (!asked || (p.video_open && !asked->video_open))) asked = &p;
    });
    if (!asked) return;
    --asked->snapshots_owed;
    if (!end.written)
        TellFailure(kTextSnapshotNotSaved, ch, end.error ? end.error : kWhyRefused,
                    asked->snapshot_path);
    else if (hooks_.notice)
        hooks_.notice(kNoticeSnapshot, asked->snapshot_path);
}

void CPreviewGrid::OnRecordDone(int32_t ch, FileEnd end) {
    // Taken by channel, not by pane: the pane may have closed the
    // video (and the recording with it) before the file was closed.
    // Files close in the order they were started.
    auto it = records_.find(ch);
    if (ch == 0 || it == records_.end()) return;
    const Recording r = it->second.front();
    int unmoved = 0;
    const std::string path = RenameRecFileWithEndTime(r.path, &unmoved);
    it->second.pop_front();
    const bool last = it->second.empty();
    if (last) records_.erase(it);
    // The channel's running recording ended by itself (its file could not be written, its
    // bound): the mark of the pane that records it goes (another pane may be bound to the
    // channel and wait), and one click starts the next.
    PreviewPane* p = nullptr;
    for (auto& pane : panes_)
        if (pane->slot == r.slot) p = pane.get();
    if (last && p && p->recording && p->ChannelID == ch) {
        p->recording = false;
        Changed();
    }
    const int why = end.error ? end.error : r.why;
    struct stat st {};
    if (end.written && unmoved != 0) {
        // Written, and not under its end name: its folder or its disk went while it was
        // written (the file is gone: the reason is the disk's, not the stream's end), or the
        // folder takes no name now (the file stays as begun).
        if (lstat(r.path.c_str(), &st) != 0)
            TellFailure(kTextRecordingLost, ch, end.error ? end.error : unmoved, path);
        else
            TellFailure(kTextRecordingStopped, ch, why ? why : unmoved, path);
    } else if (why != 0) {
        TellFailure(end.written ? kTextRecordingStopped : kTextRecordingNotStarted, ch, why, path);
    } else if (end.written && hooks_.notice) {
        hooks_.notice(kNoticeRecord, path);
    }
}

void CPreviewGrid::TellFailure(int text, int32_t channel_id, int why, const std::string& path) {
    // A name chosen for a file that never came is free again.
    if (!path.empty()) base::give_back(path);
    const std::string channel = ChannelTitle(mgr_, channel_id);
    const std::string said = WriteFailureText(text, channel, why);
    LogTool::WriteLogEx(0, 4, __func__, __LINE__, "%s (%s, %d)", said.c_str(), path.c_str(), why);
    if (hooks_.notice) hooks_.notice(kNoticeText, failures().Add(text, channel, why, Now()));
}

void CPreviewGrid::OnAlarm(int32_t dev, bool started) {
    // The device's first pane blinks while the alarm lasts.
    for (auto& p : panes_)
        if (p->DevID == dev) {
            p->blinking = started;
            return;
        }
}
