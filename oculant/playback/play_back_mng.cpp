/*
 * Runs the playback panes: it binds them to device channels, searches a day's recordings, plays
 * them through the NET_CU library and handles snapshots and clips. A pane's index is also its row
 * in the timeline line_. Search results and library events arrive later, each tagged with the
 * number of its search or start, and those that no longer match the pane are dropped. Library
 * events go from the callback through a posted message to HandleMessage and OnStream. A nonzero
 * handle marks an open playback; StopPlay closes it and settles the clips it still owes before the
 * pane can start again.
 */
#include "play_back_mng.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/stat.h>

#include "language.h"
#include "log/log_tool.h"
#include "request_runner.h"
#include "split_layout.h"
#include "base/name_claim.h"
#include "write_failure.h"

namespace playback {

namespace {

constexpr int kNoticeSnapshot = 1, kNoticeClip = 2;
// The clip's words to the library: limit kind 1 (minutes) and the record file length.
constexpr int kClipLimitMinutes = 1, kDefaultClipMinutes = 30;

// The library's playback callback: it only posts, with the pane and the start
// as its user value.
// Why a file could not be written (NET_CU_WRITE_FAILED) comes right before the report that
// ends it, on the same thread: it goes with that report, in the word's top 16 bits.
thread_local int t_write_error = 0;
// A clip start on this thread: the library reports why it refuses one for its file before
// it returns.
thread_local int* t_clip_start_error = nullptr;

// Packs an event into one 64-bit word: the code in bits 0 to 15, the value in bits 16 to 47 and a
// write error in bits 48 to 63. HandleMessage takes it apart with the same shifts, so both must
// change together.
void PlaybackStreamCallback(void* user, int code, int value) {
    if (code == NET_CU_WRITE_FAILED) {
        t_write_error = value;
        if (t_clip_start_error) *t_clip_start_error = value;
        return;
    }
    // The cast to uint32_t keeps the sign of a negative value out of the error bits. -404 travels
    // as 0xFFFFFE6C, and the int32_t cast at the other end makes it -404 again.
    uintptr_t w = uintptr_t(uint16_t(code)) | uintptr_t(uint32_t(value)) << 16;
    // The exchange empties the stored error, so one write failure is told with one report and not
    // again with the next.
    if (code == NET_CU_PLAYBACK_RECORD_STOPPED || code == NET_CU_PLAYBACK_SNAPSHOT)
        w |= uintptr_t(uint16_t(std::exchange(t_write_error, 0))) << 48;
    window::post(g_hPlayBackMngWnd.load(), WM_PLAYBACK_STREAM, w,
                 intptr_t(reinterpret_cast<uintptr_t>(user)));
}

// Texts of a search: its progress, a stop, the limit of rows.
constexpr int kTextSearching = 2921, kTextSearchStopped = 2922, kTextSearchLimit = 2923;

// A text with the counts in place of its marks.
std::string Counted(int text, size_t x, size_t y) {
    return FilledText(text, {{'X', std::to_string(x)}, {'Y', std::to_string(y)}});
}

std::string TimeText(time_t t) {
    tm lt{};
    localtime_r(&t, &lt);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &lt);
    return text;
}

const char* const kIdleTime = "0000-00-00 00:00:00";

}  // namespace

// `started` matters only for a normal end: a playback that ended before it ever reached Playing is
// told as having no recording. Named codes are tested first, then the ranges.
std::string PlayEndText(int value, bool started) {
    switch (value) {
        case NET_CU_PLAY_ENDED:
            return GetXmlString(started ? kTextPlayEnded : kTextNoRecording);
        case NET_CU_PLAY_NO_URL:
            return GetXmlString(kTextOffline);
        case NET_CU_PLAY_NO_SESSION:
            return GetXmlString(kTextPlayNotOpened);
        case NET_CU_PLAY_LOST:
            return GetXmlString(kTextConnectionLost);
        case NET_CU_PLAY_REFUSED:
            return GetXmlString(kTextPlayRefused);
        case NET_CU_PLAY_NO_PLAYER:
            return GetXmlString(kTextVideoNotOpened);
        case NET_CU_PLAY_NO_PICTURE:
            return GetXmlString(kTextNoPicture);
        default:
            break;
    }
    if (value > NET_CU_PLAY_STATUS_BASE) return GetXmlString(kTextPlayRefused);
    // What is left is read as a negated status code. -453 gives the busy text, while -500 has no
    // text of its own and gives the refused text followed by 500.
    switch (-value) {
        case 404:
        case 457:
            return GetXmlString(kTextNoRecording);
        case 453:
        case 503:
            return GetXmlString(991);  // busy
        case 401:
        case 403:
            return GetXmlString(992);  // no permission
        default:
            return GetXmlString(kTextRefusedStatus) + " " + std::to_string(-value);
    }
}

CPlayBackMng::CPlayBackMng(CDeviceObjMgr& mgr, HWND events, Hooks hooks)
    : mgr_(mgr), events_(events), hooks_(std::move(hooks)) {
    for (int i = 0; i < kPaneCount; ++i) {
        panes_[size_t(i)].index = i;
        panes_[size_t(i)].play_time = kIdleTime;
        SetIdleTitle(panes_[size_t(i)]);
        char label[32];
        snprintf(label, sizeof label, "%s%02d", GetXmlString(kTextRow).c_str(), i + 1);
        line_.SetRowLabel(i, label);
    }
    // The library callback posts to this global window, so it is set before a pane can start a
    // playback.
    g_hPlayBackMngWnd = events_;
    mgr_.SetPlayBackMngDlg(this);
}

// The order matters. Callbacks and notices are silenced and the search closures lose their manager
// first; only then are playbacks stopped and channel records released, since both steps run code
// that would otherwise report to the outside.
CPlayBackMng::~CPlayBackMng() {
    on_changed = nullptr;
    closing_ = true;  // the clips it ends are named, not told
    alive_.end();
    for (PlaybackPane& p : panes_) p.search.request_stop();
    mgr_.SetPlayBackMngDlg(nullptr);
    HWND mine = events_;
    // Clears the global only while it still holds this manager's window, so a value set by another
    // manager in the meantime survives.
    g_hPlayBackMngWnd.compare_exchange_strong(mine, nullptr);
    for (int i = 0; i < kPaneCount; ++i) {
        StopPlay(i);
        Unbind(i);
    }
}

void CPlayBackMng::SetIdleTitle(PlaybackPane& p) {
    p.title = GetXmlString(kTextWindow) + std::to_string(p.index + 1);
}

// ---- layout ----

void CPlayBackMng::SetClientRect(const RECT& rc) {
    client_ = rc;
    SetLayout(count_);
}

// The client area is stacked from the bottom up: record bar, tool bar, then panes. With a bottom
// of 800 and bars of 100 and 40, the tool bar spans 660 to 700 and PaneArea ends at 660.
RECT CPlayBackMng::ToolBarRect() const {
    const int top = client_.bottom - record_bar_height() - kToolBarHeight;
    return RECT{client_.left, top, client_.right, top + kToolBarHeight};
}

RECT CPlayBackMng::RecordBarRect() const {
    return RECT{client_.left, client_.bottom - record_bar_height(), client_.right, client_.bottom};
}

RECT CPlayBackMng::PaneArea() const {
    return RECT{client_.left + (full_screen_ ? 2 : 0), client_.top + 2, client_.right - 2,
                client_.bottom - kToolBarHeight - record_bar_height()};
}

// A count other than 1 becomes 4. A pane outside the layout gets an empty cell but keeps its
// playback, search and binding.
void CPlayBackMng::SetLayout(int count) {
    count_ = count == 1 ? 1 : 4;
    RECT rects[64] = {};
    CalcSplitRects(PaneArea(), count_, rects, RECT{2, 2, 2, 2}, 0);
    for (int i = 0; i < kPaneCount; ++i) panes_[size_t(i)].cell = i < count_ ? rects[i] : RECT{};
    Changed();
}

// The maximised pane is whichever one is selected, so there is no separate index for it:
// SelectPane during maximising changes which pane is shown.
void CPlayBackMng::ToggleMaximise(int i) {
    if (!Valid(i)) return;
    maximised_ = !maximised_;
    if (maximised_) {
        selected_ = i;
    } else {
        SetLayout(count_);
        selected_ = i;
    }
    Changed();
}

// Maximising leaves the cells alone and computes the large rectangle here. For a pane area of (0,
// 2, 798, 460) outside full screen the pane gets (2, 4, 796, 458), which leaves 2 pixels inside
// PaneArea for the frame.
RECT CPlayBackMng::PaneRect(int i) const {
    if (maximised_ && i == selected_) {
        const RECT a = PaneArea();
        return RECT{client_.left + (full_screen_ ? 4 : 2), a.top + 2, a.right - 2, a.bottom - 2};
    }
    return pane(i).cell;
}

bool CPlayBackMng::PaneShown(int i) const {
    if (!Valid(i)) return false;
    return maximised_ ? i == selected_ : i < count_;
}

RECT CPlayBackMng::SelectionFrame() const {
    if (maximised_) {
        const RECT a = PaneArea();
        return RECT{client_.left + 2, a.top, a.right, a.bottom - 2};
    }
    return pane(selected_).cell;
}

// Right and bottom edges are exclusive, so a point on the border of two touching cells belongs to
// one of them. A point in a gap between cells gives -1.
int CPlayBackMng::PaneFromPoint(int x, int y) const {
    auto in = [x, y](const RECT& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    if (maximised_) {
        const RECT a = PaneArea();
        return in(RECT{client_.left, a.top, a.right, a.bottom}) ? selected_ : -1;
    }
    for (int i = 0; i < count_; ++i)
        if (in(pane(i).cell)) return i;
    return -1;
}

// ---- binding and search ----

void CPlayBackMng::SetChannel(int i, int32_t dev_id, int32_t channel_id) {
    if (!Valid(i)) return;
    PlaybackPane& p = pane(i);
    // A change of channel ends the playback and drops the old search before the new ids are looked
    // up, so unknown ids leave the pane unbound. With the same ids the playback runs on and only
    // the title and the channel record are refreshed.
    if (p.ChannelID != channel_id || p.DevID != dev_id) {
        StopPlay(i);
        Unbind(i);
    }
    const _SERVER_INFO__* d = mgr_.FindDevice(dev_id);
    _CHANNEL_INFO__* c = mgr_.FindChannel(channel_id);
    if (!d || !c || c->DevID != dev_id) {
        Changed();
        return;
    }
    p.DevID = dev_id;
    p.ChannelID = channel_id;
    c->PlaybackWndIndex = i;
    p.title = std::string(d->ServerName) + "-" + c->ChName;
    Changed();
}

// Does not stop a playback. Callers run StopPlay first, because that needs the binding to find the
// channel and reset its PlayingBack.
void CPlayBackMng::Unbind(int i) {
    PlaybackPane& p = pane(i);
    if (_CHANNEL_INFO__* c = p.ChannelID ? mgr_.FindChannel(p.ChannelID) : nullptr) {
        // Another pane bound to the channel takes its place in the record.
        if (c->PlaybackWndIndex == i) {
            c->PlaybackWndIndex = -1;
            // The last match wins: if panes 1 and 3 also hold the channel, the record ends up
            // naming 3.
            for (int k = 0; k < kPaneCount; ++k)
                if (k != i && pane(k).ChannelID == p.ChannelID) c->PlaybackWndIndex = k;
        }
    }
    DropSearch(i);
    p.DevID = p.ChannelID = 0;
    p.day = 0;
    p.start_second = -1;
    SetIdleTitle(p);
}

// The checks come before anything is changed, so a search refused for a missing channel, an
// offline device, no disk or no valid day leaves the earlier results in place.
void CPlayBackMng::QueryRecords(int i) {
    if (!Valid(i)) return;
    PlaybackPane& p = pane(i);
    auto notice = [this](const std::string& text) {
        if (hooks_.notice) hooks_.notice(text);
    };
    const _SERVER_INFO__* d = p.bound() ? mgr_.FindDevice(p.DevID) : nullptr;
    const _CHANNEL_INFO__* c = p.bound() ? mgr_.FindChannel(p.ChannelID) : nullptr;
    if (!d || !c) return notice(GetXmlString(kTextNoChannel));
    if (!d->Online) return notice(GetXmlString(kTextOffline));
    if (d->Capability.DiskCount == 0)
        return notice(std::string(d->DevIP) + " " + GetXmlString(kTextNoDisk));
    int type = -1;
    time_t day = 0;
    if (!hooks_.search_criteria || !hooks_.search_criteria(&type, &day) || day <= 0) return;
    // The old search loses its number before the row is cleared, so rows of it that are still on
    // their way cannot land among the new ones.
    DropSearch(i);
    p.record_type = type;
    p.day = day;
    p.start_second = -1;
    line_.ClearRow(i);
    // A running playback is not stopped by a search, so its cursor stays on the emptied row.
    line_.SetCursorVisible(i, IsPlaying(i));
    p.play_time = TimeText(day);
    line_.SetRowSearched(i, true, day);
    if (!hooks_.requests) {
        Changed();
        return;
    }
    // The worker gets plain copies of what it needs. It does not read the device or channel
    // record, which may be removed while the search runs.
    files::SearchArgs args;
    args.device = d->LoginHandle.load();
    args.channel = uint32_t(c->ChIndex);
    args.type = type;
    args.begin = uint32_t(day);
    args.end = uint32_t(DayTime(day, kDaySeconds - 1));
    // Zero in p.searching means no search, so the counter is raised before use and the first
    // search gets a nonzero number.
    const uint64_t number = ++searches_;
    p.searching = number;
    // A pane that does not play shows how far the search came.
    auto progress = [i](CPlayBackMng& m, int pages, size_t rows) {
        PlaybackPane& q = m.pane(i);
        if (!q.handle) q.message = Counted(kTextSearching, size_t(pages), rows);
    };
    progress(*this, 0, 0);
    // The search's results reach the pane while the manager lives and while
    // the search is still the pane's.
    auto current = [alive = alive_.weak(), i, number]() -> CPlayBackMng* {
        CPlayBackMng* m = alive.get();
        return m && m->pane(i).searching == number ? m : nullptr;
    };
    // The worker fills this and the closing closure reads it, both after this method has returned,
    // so they share its ownership.
    auto outcome = std::make_shared<files::SearchOutcome>();
    p.search = hooks_.requests->RunLong(
        [args, outcome, current, progress, i](std::stop_token stop, const config::ToGui& to_gui) {
            size_t total = 0;
            *outcome = files::SearchRecords(
                args, stop, [&](std::vector<_NET_CU_RECORD_ENTRY>&& rows, int pages) {
                    total += rows.size();
                    // The rows are moved into the closure and the total is copied as it stands
                    // now, because the worker goes on counting while the closure waits. The
                    // manager is touched only inside such closures, after current() has confirmed
                    // it.
                    to_gui([current, progress, i, rows = std::move(rows), pages, count = total] {
                        CPlayBackMng* m = current();
                        if (!m) return;
                        for (const _NET_CU_RECORD_ENTRY& e : rows) {
                            _recfile_info_t rec{};
                            memcpy(&rec.item, &e, sizeof rec.item);
                            rec.colour = RecordColour(int32_t(rec.item.RecordType));
                            m->line_.AddSpan(i, rec);
                        }
                        progress(*m, pages, count);
                        m->Changed();
                    });
                });
        },
        [current, outcome, i] {
            if (CPlayBackMng* m = current()) m->SearchEnded(i, *outcome);
        });
    TellSearchState();
    Changed();
}

// Reached only through current(), so the pane still belongs to this search. The number is cleared
// before TellSearchState, which would otherwise still report a search.
void CPlayBackMng::SearchEnded(int i, const files::SearchOutcome& out) {
    PlaybackPane& p = pane(i);
    p.searching = 0;
    if (!p.handle) p.message.clear();
    // The count is taken from the timeline row, not from the outcome. max keeps a negative count
    // from turning into a huge size_t.
    const size_t rows = size_t(std::max(0, line_.GetSpanCount(i)));
    if (hooks_.notice) {
        switch (out.end) {
            case files::SearchEnd::kStopped:
                hooks_.notice(CountText(kTextSearchStopped, rows));
                break;
            case files::SearchEnd::kLimit:
                hooks_.notice(CountText(kTextSearchLimit, rows));
                break;
            default:
                hooks_.notice(CountText(kTextFound, rows));
                break;
        }
    }
    // The device's reason comes after the count, as the old page error did.
    if (out.end == files::SearchEnd::kFailed)
        window::post(events_, WM_PLAYBACK_QUERY_ERROR, uintptr_t(uint32_t(out.code)), i);
    TellSearchState();
    Changed();
}

// Stops the search at the user's wish and says so. DropSearch clears the number, so SearchEnded
// does not run for this search and the stop is told once.
void CPlayBackMng::StopSearch(int i) {
    if (!Searching(i)) return;
    // The rows found stay; what still comes of the search is dropped.
    const size_t rows = size_t(std::max(0, line_.GetSpanCount(i)));
    DropSearch(i);
    if (hooks_.notice) hooks_.notice(CountText(kTextSearchStopped, rows));
    TellSearchState();
    Changed();
}

// request_stop only asks the worker to end, and it may still hand over rows. Zeroing the number is
// what makes those rows be ignored.
void CPlayBackMng::DropSearch(int i) {
    PlaybackPane& p = pane(i);
    if (!p.searching) return;
    p.search.request_stop();
    p.searching = 0;
    if (!p.handle) p.message.clear();
    TellSearchState();
}

// Reports the selected pane alone, so it has to be called both when a search begins or ends and
// when the selection moves.
void CPlayBackMng::TellSearchState() {
    if (hooks_.selected_searching) hooks_.selected_searching(Searching(selected_));
}

// ---- playing ----

bool CPlayBackMng::StartPlay(int i) {
    if (!Valid(i) || line_.GetSpanCount(i) <= 0 || !pane(i).day) return false;
    PlaybackPane& p = pane(i);
    _NET_CU_RECORD_ENTRY item{};
    line_.GetSpan(i, 0, &item);
    uint32_t begin = item.BeginTime;
    if (p.start_second >= 0) {
        // From the picked time: the recording holding it, else the next one after it.
        const uint32_t at = uint32_t(DayTime(p.day, p.start_second));
        bool holding = false, later = false;
        for (int k = 0; k < line_.GetSpanCount(i) && !holding; ++k) {
            _NET_CU_RECORD_ENTRY e{};
            line_.GetSpan(i, k, &e);
            if (e.BeginTime <= at && at < e.EndTime) {
                holding = true;
                begin = at;
            } else if (e.BeginTime > at && (!later || e.BeginTime < begin)) {
                later = true;
                begin = e.BeginTime;
            }
        }
    }
    Start(i, begin, 1);
    return p.handle != 0;
}

// Plays one given recording from its beginning and ignores a picked start second. The day must be
// set, because Start derives the end of the request from it.
bool CPlayBackMng::StartPlayAt(int i, const _NET_CU_RECORD_ENTRY& item) {
    if (!Valid(i) || !pane(i).day) return false;
    pane(i).record_type = int(item.RecordType);
    Start(i, item.BeginTime, int(item.RecordType));
    return pane(i).handle != 0;
}

// Opens a playback and leaves the pane in Starting; OnStream moves it to Playing when the library
// reports so. On failure the handle stays 0 and the message tells why.
void CPlayBackMng::Start(int i, uint32_t begin, int record_type) {
    StopPlay(i);
    PlaybackPane& p = pane(i);
    const _SERVER_INFO__* d = p.bound() ? mgr_.FindDevice(p.DevID) : nullptr;
    const _CHANNEL_INFO__* c = p.bound() ? mgr_.FindChannel(p.ChannelID) : nullptr;
    if (!d || !c) {
        p.message = GetXmlString(kTextNoChannel);
        Changed();
        return;
    }
    _NET_CU_RECORD_PLAY_INFO info{};
    info.Channel = uint32_t(c->ChIndex);
    info.RecordType = uint32_t(record_type);
    info.BeginTime = begin;
    // The end is the last second of the day, not the end of the chosen recording, so the request
    // also covers the day's later recordings.
    info.EndTime = uint64_t(DayTime(p.day, kDaySeconds - 1));
    info.Window = hooks_.video_window ? hooks_.video_window(i) : nullptr;
    info.Callback = &PlaybackStreamCallback;
    // The start number keeps 24 bits, so that with the pane index in the low 8 it fits into 32.
    // Start 5 of pane 2 gives 0x502, which HandleMessage splits into 5 and 2 again. Restarting a
    // pane gives it a new number and so tells its old events apart.
    p.start = ++starts_ & 0xFFFFFF;
    info.User = reinterpret_cast<void*>(uintptr_t(p.start) << 8 | uintptr_t(i));
    NET_CU_HANDLE h = 0;
    if (!NET_CU_START_RECORD_PLAY(d->LoginHandle.load(), &info, &h) || h == 0) {
        p.message = GetXmlString(kTextPlayNotOpened);
        Changed();
        return;
    }
    p.handle = h;
    p.play = PlayState::Starting;
    p.speed = kNormalSpeed;  // a new playback begins at the normal speed
    p.speed_pending = false;
    p.message = GetXmlString(kTextOpening);
    Changed();
}

void CPlayBackMng::StopPlay(int i) { StopPlay(i, 0); }

// Does nothing without an open playback. `why` is the reason told for a clip that was still
// running, 0 when the user stopped the playback.
void CPlayBackMng::StopPlay(int i, int why) {
    if (!Valid(i)) return;
    PlaybackPane& p = pane(i);
    if (!p.handle) return;
    // Kept because the flag is cleared below. A running clip is pushed last, so only owed.back()
    // receives `why`; clips stopped earlier are ended with 0.
    const bool clipping = p.clipping;
    if (p.clipping) {
        p.clips_closing.push_back(p.clip_path);
        p.clipping = false;
        // The clip is stopped before its playback, while the handle is still open.
        NET_CU_RECORD_STOP_LOCAL_RECORD(p.handle);
    }
    NET_CU_STOP_RECORD_PLAY(p.handle);  // no callback of it comes after this
    // Nor the closed files it still owed: each clip's file is closed by now (the library
    // closes it before its stop returns) and takes its end time here.
    std::deque<std::string> owed;
    owed.swap(p.clips_closing);
    // From here on OnStream drops events already posted for this start, a clip's closing report
    // among them. That is why the clips in `owed` are ended here, with -1 for a result that was
    // not reported.
    p.handle = 0;
    p.play = PlayState::Stopped;
    p.message.clear();
    if (_CHANNEL_INFO__* c = p.bound() ? mgr_.FindChannel(p.ChannelID) : nullptr)
        c->PlayingBack = 0;
    p.play_time = kIdleTime;
    SetIdleTitle(p);  // the binding stays: a later Play plays the same channel
    // The running clip, ended with its playback for `why`, says so.
    for (const std::string& path : owed)
        EndClip(i, path, -1, clipping && &path == &owed.back() ? why : 0);
    Changed();
}

void CPlayBackMng::EndPlay(int i, int value) {
    // Read before StopPlay resets the state. The message is set after it for the same reason, as
    // StopPlay clears it.
    const bool started = pane(i).play == PlayState::Playing;
    StopPlay(i, kWhyStreamEnded);
    line_.SetCursorVisible(i, false);
    pane(i).message = PlayEndText(value, started);
    Changed();
}

// Has no effect while the playback is still Starting.
void CPlayBackMng::Pause(int i) {
    if (!IsPlaying(i) || pane(i).play != PlayState::Playing) return;
    NET_CU_PAUSE(pane(i).handle);
    Changed();
}

void CPlayBackMng::Resume(int i) {
    PlaybackPane& p = pane(i);
    if (!IsPlaying(i)) return;
    NET_CU_RESUME(p.handle);  // from the picture shown
    // A speed chosen during the pause was only noted by SetPlaySpeed. It is sent once here, after
    // the resume.
    if (p.speed_pending) {
        p.speed_pending = false;
        NET_CU_SET_PLAY_SPEED(p.handle, SpeedCode(p.speed));
    }
    Changed();
}

bool CPlayBackMng::IsPause(int i) const {
    return IsPlaying(i) && NET_CU_IS_PAUSE(pane(i).handle) == 1;
}

// 0 means no playback or no known time, and callers skip the value instead of showing it.
uint32_t CPlayBackMng::PlayTime(int i) {
    const PlaybackPane& p = pane(i);
    return p.handle ? uint32_t(NET_CU_GET_CURRENT_PLAY_TIME(p.handle)) : 0;
}

// Needs an open handle, which the callers check. The pause state is read before the jump so that
// it can be restored after it.
void CPlayBackMng::Seek(int i, time_t to) {
    PlaybackPane& p = pane(i);
    uint32_t t = uint32_t(to);
    const bool paused = IsPause(i);
    NET_CU_REPOS_RECORD_DATA(p.handle, &t);  // the library's play time is the target now
    // A paused playback shows the picture of the new time and stays paused.
    if (paused) NET_CU_PAUSE(p.handle);
}

// The first step only pauses. Each further one moves a paused playback on by a second, from
// 10:00:05 to 10:00:06 for instance, and does nothing while the time is unknown.
void CPlayBackMng::Step(int i) {
    PlaybackPane& p = pane(i);
    if (!IsPlaying(i) || p.play != PlayState::Playing) return;
    if (!IsPause(i)) {
        NET_CU_PAUSE(p.handle);
    } else if (uint32_t now = PlayTime(i)) {
        Seek(i, time_t(now) + 1);
    }
    UpdatePlayTimes();
    Changed();
}

// Without a playback the position is ignored, and Start sets the normal speed in any case.
void CPlayBackMng::SetPlaySpeed(int i, int position) {
    PlaybackPane& p = pane(i);
    if (!IsPlaying(i)) return;
    p.speed = SnapSpeed(position);
    // The device plays on at a new speed: a paused pane gives it at the resume.
    if (IsPause(i)) {
        p.speed_pending = true;
    } else {
        NET_CU_SET_PLAY_SPEED(p.handle, SpeedCode(p.speed));
    }
    Changed();
}

void CPlayBackMng::OpenSound(int i) {
    if (IsPlaying(i)) NET_CU_RECORD_OPEN_SOUND(pane(i).handle);
}

void CPlayBackMng::CloseSound(int i) {
    if (IsPlaying(i)) NET_CU_RECORD_CLOSE_SOUND(pane(i).handle);
}

bool CPlayBackMng::IsSoundOpen(int i) const {
    return IsPlaying(i) && NET_CU_RECORD_IS_SOUND_OPEN(pane(i).handle) == 1;
}

// Only asks for the picture. The result comes later as NET_CU_PLAYBACK_SNAPSHOT, and OnStream then
// uses the path kept in the pane.
void CPlayBackMng::Capture(int i) {
    PlaybackPane& p = pane(i);
    if (!IsPlaying(i) || !hooks_.capture_file) return;
    p.capture_path = hooks_.capture_file(p.DevID, p.ChannelID);
    if (!p.capture_path.empty())
        NET_CU_RECORD_CAPTURE(p.handle, p.capture_path.c_str());
    else
        TellClip(i, kTextSnapshotNotSaved, kWhyFolderNotMade, "");
}

void CPlayBackMng::StartClip(int i) {
    // A clip already running is ended first. Its path waits in clips_closing, so its late report
    // is not taken for the new clip's.
    StopClip(i);
    PlaybackPane& p = pane(i);
    if (!IsPlaying(i) || !hooks_.clip_file) return;
    std::string path = hooks_.clip_file(p.DevID, p.ChannelID);
    if (path.empty()) {  // no folder for it: nothing records
        TellClip(i, kTextRecordingNotStarted, kWhyFolderNotMade, path);
        return;
    }
    // Minutes and the record file length, as the local settings give it; the clip itself
    // runs until it is stopped (or the library's own bound).
    const int minutes = hooks_.clip_minutes ? hooks_.clip_minutes() : kDefaultClipMinutes;
    int refused_for = kWhyRefused;  // the library's reason, when it gives one before it returns
    // Lends the callback a local variable for the length of the call. The pointer must be reset
    // right after it, before refused_for goes out of scope.
    t_clip_start_error = &refused_for;
    const int started =
        NET_CU_RECORD_START_LOCAL_RECORD(p.handle, path.c_str(), kClipLimitMinutes, minutes);
    t_clip_start_error = nullptr;
    if (!started) {
        TellClip(i, kTextRecordingNotStarted, refused_for, path);
        return;
    }
    // Path and flag are set only once the library has accepted the clip, so clip_path is valid
    // whenever clipping is true.
    p.clip_path = std::move(path);
    p.clipping = true;
    Changed();
}

void CPlayBackMng::StopClip(int i) {
    PlaybackPane& p = pane(i);
    if (!IsPlaying(i) || !p.clipping) return;
    p.clips_closing.push_back(p.clip_path);  // its closed file is reported later
    p.clipping = false;
    NET_CU_RECORD_STOP_LOCAL_RECORD(p.handle);
    Changed();
}

// Matches a closing report to its clip by order, since the report carries no path. If clip A was
// stopped and B is running, the first report is A's; one that comes with the queue empty means
// that B ended by itself.
void CPlayBackMng::ClipClosed(int i, bool written, int error) {
    PlaybackPane& p = pane(i);
    std::string path;
    if (!p.clips_closing.empty()) {
        path = std::move(p.clips_closing.front());
        p.clips_closing.pop_front();
    } else if (p.clipping) {
        // Ended by itself (its bound, a file that could not be written): the button says so.
        path = p.clip_path;
        p.clipping = false;
        Changed();
    } else {
        return;  // a start that did not record (a refusal was told at once)
    }
    EndClip(i, path, written ? 1 : 0, error);
}

// The steady clock does not jump when the system time is set, so differences between two values
// stay true.
int64_t CPlayBackMng::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives the name back, logs the failure and shows a notice. While the manager closes, only the
// first of these happens.
void CPlayBackMng::TellClip(int i, int text, int why, const std::string& path) {
    // A name chosen for a file that never came is free again.
    if (!path.empty()) base::give_back(path);
    if (closing_) return;
    const std::string channel = ChannelTitle(mgr_, pane(i).ChannelID);
    const std::string said = WriteFailureText(text, channel, why);
    LogTool::WriteLogEx(0, 4, __func__, __LINE__, "%s (%s, %d)", said.c_str(), path.c_str(), why);
    if (hooks_.notice) hooks_.notice(failures().Add(text, channel, why, NowMs()));
}

// `written` is 1 when the library wrote the file, 0 when it did not and -1 when StopPlay ended the
// clip without a report. `why` is 0 when there is nothing to explain. The file is renamed to carry
// its end time unless it was never written; `unmoved` is then the reason if the rename failed.
void CPlayBackMng::EndClip(int i, const std::string& path, int written, int why) {
    int unmoved = 0;
    const std::string named = written == 0 ? path : RenameRecFileWithEndTime(path, &unmoved);
    struct stat st {};
    const bool moved = written != 0 && unmoved == 0;
    // A file that holds a picture: under its end name, or kept as begun where no name is taken.
    if (moved || (written != 0 && lstat(path.c_str(), &st) == 0)) {
        // A file that was moved with no reason given is an ordinary success and goes to
        // file_notice. A reason, or a name that could not be changed, is told as a stopped
        // recording even though the file exists.
        if (!moved || why)
            TellClip(i, kTextRecordingStopped, why ? why : unmoved, named);
        else if (hooks_.file_notice && !closing_)
            hooks_.file_notice(kNoticeClip, named);
        return;
    }
    // No file. One the library wrote went with its folder or its disk; so did one it said
    // nothing of whose folder is gone (else it never held a picture: a stop before the first).
    // The reason is the disk's (a write's, else the move's), not the stream's end.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    // With -1, an existing folder and no reason, nothing is told: the clip simply never held a
    // picture.
    if (written == 1 || (written == -1 && lstat(folder.c_str(), &st) != 0))
        TellClip(i, kTextRecordingLost, why > 0 ? why : unmoved ? unmoved : ENOENT, path);
    else if (why)
        TellClip(i, kTextRecordingNotStarted, why, path);
}

// Collects the changes of all panes and calls Changed once at the end, and not at all if no text
// or cursor moved.
void CPlayBackMng::UpdatePlayTimes() {
    bool changed = false;
    for (int i = 0; i < kPaneCount; ++i) {
        PlaybackPane& p = pane(i);
        if (!p.handle || p.play != PlayState::Playing || !p.bound()) continue;
        const uint32_t t = PlayTime(i);
        if (!t) continue;
        const std::string text = TimeText(time_t(t));
        changed = changed || text != p.play_time;
        p.play_time = text;
        const int s = SecondOnDay(time_t(t), p.day);
        // SetCursorTime stands to the left of the ||, because on the right it would be skipped
        // once `changed` is true. Second 3725 of the day sets 1:02:05. A time past the day's end
        // moves no cursor but still updates the text.
        if (s < kDaySeconds)
            changed = line_.SetCursorTime(i, s / 3600, s / 60 % 60, s % 60) || changed;
    }
    if (changed) Changed();
}

// ---- tool bar commands ----

void CPlayBackMng::SelectPane(int i) {
    if (!Valid(i)) return;
    selected_ = i;
    TellSearchState();
    Changed();
}

// Derived anew from the selected pane on each call. A playback that is still Starting counts as
// kStateRecords, so the clip and sound flags keep their defaults until it plays.
CPlayBackMng::ToolView CPlayBackMng::Tools() const {
    ToolView v;
    const int i = selected_;
    const PlaybackPane& p = pane(i);
    v.speed = p.speed;
    if (line_.GetSpanCount(i) <= 0) {
        v.state = kStateNoRecords;
    } else if (p.handle && p.play == PlayState::Playing) {
        v.state = IsPause(i) ? kStatePaused : kStatePlaying;
        v.clip_on = p.clipping;
        v.sound_on = IsSoundOpen(i);
    } else {
        v.state = kStateRecords;
    }
    return v;
}

void CPlayBackMng::PlaySelected() {
    const int p = selected_;
    if (IsPause(p)) {
        Resume(p);
    } else if (pane(p).play == PlayState::Stopped) {
        StartPlay(p);
    }
    Changed();
}

void CPlayBackMng::PauseSelected() {
    if (IsPause(selected_))
        Resume(selected_);
    else
        Pause(selected_);
}

void CPlayBackMng::StopSelected() {
    StopPlay(selected_);
    line_.SetCursorVisible(selected_, false);
    // Forgets the picked time, so the next Play begins with the first recording.
    pane(selected_).start_second = -1;
    Changed();
}

void CPlayBackMng::StepSelected() { Step(selected_); }

void CPlayBackMng::CaptureSelected() { Capture(selected_); }

void CPlayBackMng::ToggleClip() {
    if (pane(selected_).clipping)
        StopClip(selected_);
    else
        StartClip(selected_);
}

void CPlayBackMng::ToggleSound() {
    if (IsSoundOpen(selected_))
        CloseSound(selected_);
    else
        OpenSound(selected_);
    Changed();
}

void CPlayBackMng::SetSelectedSpeed(int position) { SetPlaySpeed(selected_, position); }

// Bindings and days stay, but with the rows empty StartPlay returns false until a search fills
// them again.
void CPlayBackMng::StopAllPlay() {
    for (int i = 0; i < kPaneCount; ++i) {
        StopPlay(i);
        line_.ClearRow(i);
        line_.SetCursorVisible(i, false);
        pane(i).start_second = -1;
    }
    Changed();
}

void CPlayBackMng::ToggleFullScreen() {
    full_screen_ = !full_screen_;
    // On: the left pane goes when it is shown; off: it comes back when it is hidden.
    const bool shown = hooks_.left_view_shown && hooks_.left_view_shown();
    if (hooks_.show_left_view && shown == full_screen_) hooks_.show_left_view(!full_screen_);
    // PaneArea's left margin depends on the flag, so the cells are computed again even if the
    // client rectangle stays the same.
    SetLayout(count_);
}

void CPlayBackMng::SearchSelected(int32_t dev_id, int32_t channel_id) {
    SetChannel(selected_, dev_id, channel_id);
    QueryRecords(selected_);
}

// Unknown ids leave the pane untouched and without a notice, unlike SearchSelected, where the pane
// loses its old channel and QueryRecords tells that there is none.
void CPlayBackMng::SetWndChannel(int i, int32_t dev_id, int32_t channel_id) {
    if (!Valid(i) || !mgr_.FindDevice(dev_id) || !mgr_.FindChannel(channel_id)) return;
    SetChannel(i, dev_id, channel_id);
    QueryRecords(i);
}

void CPlayBackMng::OnTimelineSeek(int row) {
    if (!Valid(row)) return;
    PlaybackPane& p = pane(row);
    const int second = line_.seek_second();
    // A playing pane jumps at once, paused or not. Otherwise, with a searched day and rows, the
    // second is kept for StartPlay. Either way the time text shows the target without waiting for
    // UpdatePlayTimes.
    if (p.handle && p.play == PlayState::Playing) {
        Seek(row, DayTime(p.day, second));
        p.play_time = TimeText(DayTime(p.day, second));
    } else if (p.day && line_.GetSpanCount(row) > 0) {
        p.start_second = second;  // the next Play begins here
        p.play_time = TimeText(DayTime(p.day, second));
    }
    Changed();
}

// ---- the device manager and the messages ----

void CPlayBackMng::StopPlayOfWnd(int32_t i) {
    if (!Valid(i)) return;
    // Every pane of the channel lets it go: the record names only one of them.
    const int32_t channel = pane(i).ChannelID;
    for (int k = 0; k < kPaneCount; ++k) {
        // Pane i itself always passes. The test for 0 keeps an unbound pane from matching the
        // other unbound ones, whose ChannelID is 0 too.
        if (k != i && (channel == 0 || pane(k).ChannelID != channel)) continue;
        StopPlay(k);
        line_.ClearRow(k);
        line_.SetCursorVisible(k, false);
        pane(k).start_second = -1;
    }
    // The manager removes the records after this call: look again then.
    window::post(events_, WM_PLAYBACK_REFRESH, 0, 0);
    Changed();
}

void CPlayBackMng::StopDownloadOfWnd(int32_t i) {
    if (Valid(i) && hooks_.stop_download) hooks_.stop_download(i);
}

void CPlayBackMng::DownloadSelected() {
    if (hooks_.show_download) hooks_.show_download(selected_);
}

void CPlayBackMng::StopDownloadOfSelected() { StopDownloadOfWnd(selected_); }

void CPlayBackMng::StopAllDownloads() {
    for (int i = 0; i < kPaneCount; ++i) StopDownloadOfWnd(i);
}

void CPlayBackMng::OnStream(int i, uint32_t start, int code, int value, int error) {
    PlaybackPane& p = pane(i);
    if (!p.handle || start != p.start) return;  // an earlier start's event
    switch (code) {
        case NET_CU_PLAYBACK_PLAYING:
            // Only the first of these reports counts; a repeated one leaves the state and the
            // message as they are.
            if (p.play != PlayState::Starting) break;
            p.play = PlayState::Playing;
            p.message.clear();
            if (_CHANNEL_INFO__* c = mgr_.FindChannel(p.ChannelID)) c->PlayingBack = 1;
            line_.SetCursorVisible(i, true);
            UpdatePlayTimes();
            Changed();
            break;
        case NET_CU_PLAYBACK_END:
            EndPlay(i, value);
            break;
        case NET_CU_PLAYBACK_SNAPSHOT:
            if (p.capture_path.empty()) break;
            // Here a nonzero value means failure, while for NET_CU_PLAYBACK_RECORD_STOPPED below
            // nonzero means that the file was written.
            if (value != 0)
                TellClip(i, kTextSnapshotNotSaved, error ? error : kWhyRefused, p.capture_path);
            else if (hooks_.file_notice)
                hooks_.file_notice(kNoticeSnapshot, p.capture_path);
            break;
        case NET_CU_PLAYBACK_RECORD_STOPPED:
            ClipClosed(i, value != 0, error);
            break;
        default:
            break;
    }
}

// Returns true for the messages that belong to the manager, even if there was nothing to do, and
// false for the rest so that the caller can go on with them.
bool CPlayBackMng::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    switch (msg) {
        case WM_PLAYBACK_STREAM: {
            const uintptr_t l = uintptr_t(lparam);
            const int i = int(l & 0xFF);
            // Start numbers and states live in the panes, so an index out of range is dropped
            // before OnStream looks one up.
            if (!Valid(i)) return true;
            OnStream(i, uint32_t(l >> 8), int(uint16_t(wparam & 0xFFFF)),
                     int(int32_t(uint32_t(wparam >> 16))), int(uint16_t(wparam >> 48)));
            return true;
        }
        case WM_PLAYBACK_QUERY_ERROR:
            if (hooks_.notice) hooks_.notice(QueryErrorText(int(int32_t(uint32_t(wparam)))));
            return true;
        case WM_PLAYBACK_REFRESH:
            for (int i = 0; i < kPaneCount; ++i) {
                PlaybackPane& p = pane(i);
                if (!p.bound()) continue;
                const _SERVER_INFO__* d = mgr_.FindDevice(p.DevID);
                const _CHANNEL_INFO__* c = mgr_.FindChannel(p.ChannelID);
                // A pane stays as it is while its device and channel both exist and still belong
                // together.
                if (d && c && c->DevID == p.DevID) continue;
                // Comes before the ids are cleared, since StopPlay finds the channel record
                // through them.
                StopPlay(i);
                line_.ClearRow(i);
                line_.SetRowSearched(i, false);
                line_.SetCursorVisible(i, false);
                p.DevID = p.ChannelID = 0;
                p.day = 0;
                p.start_second = -1;
                p.message.clear();
                SetIdleTitle(p);
            }
            Changed();
            return true;
        case WM_DEVICE_OFFLINE:
            // A pane of the device that plays ends; one that ended on the loss says why.
            for (int i = 0; i < kPaneCount; ++i) {
                PlaybackPane& p = pane(i);
                if (p.DevID != int32_t(wparam) || !p.bound()) continue;
                // An idle pane without a message has nothing to correct and is skipped. For the
                // others the text is set after StopPlay, which clears the message.
                if (!p.handle && p.message.empty()) continue;
                StopPlay(i);
                line_.SetCursorVisible(i, false);
                p.message = GetXmlString(kTextOffline);
            }
            Changed();
            return true;
        case WM_DEVICE_ONLINE:
            return true;
        default:
            return false;
    }
}

}  // namespace playback
