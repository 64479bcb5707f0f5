/*
 * Searches one day's recordings on a worker thread, then draws and plays the results on the GUI
 * thread. SearchPlaybackVideo clears the old day, takes a new generation and starts RunSearch on a
 * copy of the control's values. The worker leaves its outcome in RemotePlayback under the mutex
 * and posts a message carrying the generation, so that OnSearchDelivered can drop stale ones.
 * OnSearchDelivered adds the spans and starts the first result. A one-second timer then counts the
 * play time on, and OnPlaybackStatus picks the next result from that time or from the current
 * index.
 */
#include "plugra_remote_playback.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "base/log_sink.h"
#include "base/secret_wipe.h"
#include "local_storage.h"
#include "main_dlg.h"
#include "main_playback.h"
#include "plugra_ctrl.h"
#include "plugra_live.h"
#include "ui/picture_ex.h"
#include "ui/ui_window.h"
#include "view_dlgs.h"

namespace plugra {

namespace {

void trace(const char* function, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    plugra_log().Printf(2, function, __FILE__, line, format, args);
    va_end(args);
}
// A macro, so that __func__ and __LINE__ name the calling place and not trace itself.
#define PLUGRA_TRACE(...) trace(__func__, __LINE__, __VA_ARGS__)

// localtime_r fills the caller's own struct. The search worker and the GUI thread both convert
// times, and localtime's shared buffer could be overwritten between them.
std::tm local_tm(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// How a search ended, as the worker hands it to the GUI thread.
enum Outcome { kEnded = 0, kFound = 1, kFailed = 2 };

// The worker's hand-over: kept only while no newer search started, then the GUI thread is
// told. False when the control's window is gone.
void hand_over(RemotePlayback& rp, HWND owner, uint64_t generation, Outcome outcome,
               std::vector<p2p_record_item_t> items) {
    {
        // The check and the store share one lock. Otherwise a newer search could clear the slot in
        // between and then find the older search's items in it.
        std::lock_guard lock(rp.mutex);
        if (rp.generation != generation) return;
        rp.found = std::move(items);
        rp.found_outcome = outcome;
        rp.found_ready = true;
    }
    // Posted after the lock is released, since the receiver takes the same mutex. The generation
    // travels along because a newer search may begin while the message is still queued.
    window::post(owner, PLUGRA_WM_SEARCHRESULTS, uintptr_t(generation), 0);
}

// Null without a main window or playback panel, or when child 11 is another type. Callers test for
// it and go on, because results are kept and played without a time line too.
CDlgPlaybackTimeSlider* time_line_dialog(CMainDlg* dlg) {
    if (!dlg || !dlg->Playback()) return nullptr;
    return dynamic_cast<CDlgPlaybackTimeSlider*>(dlg->Playback()->Child(11));
}

CPictureEx* loading_picture(CMainDlg* dlg) {
    return dlg && dlg->LiveView() ? dlg->LiveView()->Picture() : nullptr;
}

}  // namespace

// The offset belongs to the instant t, not to now: in a zone one hour east with daylight saving, a
// January time gives 3600 and a July time 7200, whenever it is asked.
int LocalUtcOffset(time_t t) { return int(local_tm(t).tm_gmtoff); }

SearchDay MakeSearchDay(int year, int month, int day) {
    SearchDay d;
    d.start = MakeLocalTime(year, month, day, 0, 0, 0);
    // A start of 0 counts as failure, and the returned day keeps zeros in all its fields.
    if (!d.start) {
        PLUGRA_TRACE("mktime fail ");
        return d;
    }
    const std::tm tm = local_tm(d.start);
    d.year = tm.tm_year + 1900;
    d.month = tm.tm_mon + 1;
    d.day = tm.tm_mday;
    // The end is built from the date read back, not from the arguments, so 31 April carried over
    // to 1 May ends on 1 May. Converting 23:59:59 instead of adding 86399 seconds also suits days
    // of 23 or 25 hours.
    d.end = MakeLocalTime(d.year, d.month, d.day, 23, 59, 59);
    return d;
}

TlTime DayPosition(const SearchDay& day, time_t t) {
    if (t < day.start) return {0, 0, 0};
    if (t > day.end) return {23, 59, 59};
    const std::tm tm = local_tm(t);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// With three results, 0 leads to 1 and 2 leads to -1. A current of -1 (nothing playing) stays -1
// and does not become 0.
int NextResultAfterEnd(int current, int count) {
    return current >= 0 && current + 1 < count ? current + 1 : -1;
}

int NextResultAfterTime(const std::vector<RecordRange>& results, time_t t) {
    // The 1-based index of the result holding t is the 0-based index of the one after it.
    const int k = FindRecordAtTime(results, t);
    // With three results, a t in the second gives k = 2, the index of the third. A t in the third
    // gives 3, which is past the end, and 0 means that no result holds t.
    return k > 0 && k < int(results.size()) ? k : -1;
}

std::vector<p2p_record_item_t> TakeResults(const p2p_record_page_t& page) {
    const size_t n = std::min<size_t>(page.count, P2P_RECORD_PAGE_ITEMS);
    return {page.items, page.items + n};
}

std::vector<RecordRange> RemotePlayback::Ranges() const {
    std::vector<RecordRange> r;
    r.reserve(results.size());
    for (const p2p_record_item_t& item : results)
        r.push_back({int64_t(item.start_ms), int64_t(item.end_ms)});
    return r;
}

void NextRecordWatch(std::stop_token stop, p2p_handle_t* (*handle)()) {
    std::mutex m;
    std::condition_variable_any cv;
    auto nap = [&] {
        std::unique_lock lock(m);
        // Nothing notifies this condition and the predicate stays false, so the wait ends after
        // 500 ms or as soon as a stop is requested. That keeps joining the watcher from waiting
        // out the nap.
        cv.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        return !stop.stop_requested();
    };
    // A pass holds two naps, about one second. The question falls in the pass numbered 6 after its
    // first nap, so it is first asked after some 6.5 seconds and then about every 7.
    for (int pass = 0; nap(); pass = (pass + 1) % 7) {
        if (pass == 6) {
            p2p_play_param_t play{};
            // The handle is fetched anew each time, so the watcher needs no restart when it
            // changes; a null one skips the round.
            if (p2p_handle_t* h = handle(); h && p2p_calls().PlayNextRecord(h, &play) != 0)
                p2p_calls().CloseRecFile(h);
        }
        if (!nap()) break;
    }
}

// What a remote search's worker takes along: copies of the control's values, and the search
// as a start of the control.
struct SearchJob {
    // channel is the control's own and serves the log-in; the recordings are searched on
    // criteria.channel.
    int p2p_type, play_type, channel, wait_ms;
    CPlugraCtrl::SearchParam criteria;
    SearchDay day;
    HWND owner;
    uint64_t generation;
    p2p_create_param_t create;
    uint64_t start;
    // Shared with the start's own entry, because the worker writes the phase while the GUI thread
    // may already have ended that start.
    std::shared_ptr<std::atomic<int>> phase;
};

namespace {

// The day's recordings of the job's channel through the interface, into search's page; false
// when the interface refused the search.
bool search_day(const SearchJob& job, p2p_record_search_t& search) {
    search.handle = plugra_p2p_handle();
    p2p_record_page_t& page = search.page;
    page.channel = job.criteria.channel;
    // One offset, taken at the day's first second, covers the whole day, even one on which the
    // clock changes.
    page.utc_offset_s = LocalUtcOffset(job.day.start);
    page.start_s = uint64_t(job.day.start);
    page.end_s = uint64_t(job.day.end);
    page.video_type = job.criteria.video_type;
    page.stream_id = job.criteria.stream;
    page.max_results = P2P_RECORD_PAGE_ITEMS;
    p2p_calls().SetP2PType(job.p2p_type);
    int err = 0;
    p2p_calls().StartSearchRecordFile(&search, &err);
    // A null handle counts as a refusal too, even when err stays 0.
    return err == 0 && search.handle;
}

}  // namespace

}  // namespace plugra

using namespace plugra;

void CPlugraCtrl::SearchPlaybackVideo() {
    PLUGRA_TRACE("Call Api SearchPlaybackVideo");
    if (!main_window()) return;
    // The worker is joined before the state below is rebuilt. The interface's search call gets no
    // stop token, so this waits until a running call returns.
    RemotePlayback& rp = *rp_;
    // The previous search is asked to stop (a log-in wait ends at once) and joined.
    rp.search = {};
    window()->kill_timer(kTimerPlaybackPosition);
    CMainDlg* main = Dlg();
    if (main) main->StopTimer(103);
    ClearSearchedDay(main);
    ShowSearchStart(main);
    // BeginSearch copies rp.day into the job, so ClearSearchedDay must have set it by now.
    std::shared_ptr<SearchJob> job = BeginSearch();
    // The thread shares ownership of the job but only borrows the control and rp, so it has to be
    // joined before they go; EndRemotePlayback does that.
    rp.search = std::jthread([this, &rp, job](std::stop_token stop) { RunSearch(stop, rp, *job); });
}

// The running playback ends; the day's results and spans are replaced.
void CPlugraCtrl::ClearSearchedDay(CMainDlg* main) {
    RemotePlayback& rp = *rp_;
    StopRemoteVideo();
    rp.results.clear();
    // The entries are indexes into the time line's spans, which are cleared below, so the two must
    // go together.
    rp.span_of_result.clear();
    rp.current = -1;
    rp.day = MakeSearchDay(m_SearchParam.year, m_SearchParam.month, m_SearchParam.day);
    if (CDlgPlaybackTimeSlider* tl = time_line_dialog(main)) {
        tl->SetSearchedDay(rp.day.year, rp.day.month, rp.day.day);
        if (CVideoRecordTimeCtrl* line = tl->time_line()) {
            line->ClearSpans(0);
            line->SetClickedDate(rp.day.year, rp.day.month, rp.day.day);
        }
    }
}

// The channel's name is hidden on this control's plays (the client's others are other
// pages'); the loading picture shows.
void CPlugraCtrl::ShowSearchStart(CMainDlg* main) {
    if (m_nP2PType == P2P_TYPE_NEWP2P && m_nPlayType == PLAY_REMOTE && main)
        main->SetShowChannel(0);
    if (m_nP2PType == P2P_TYPE_NEWP2P && m_nPlayType == PLAY_REMOTE)
        if (CPictureEx* p = loading_picture(main)) {
            p->Draw();
            PLUGRA_TRACE("m_Static_PictureEx Draw() success");
        }
}

// A new generation makes an older search's hand-over stale; the search replaces the
// previous one as a start of the control.
std::shared_ptr<SearchJob> CPlugraCtrl::BeginSearch() {
    RemotePlayback& rp = *rp_;
    uint64_t generation;
    {
        std::lock_guard lock(rp.mutex);
        generation = ++rp.generation;
        rp.found.clear();
        rp.found_ready = false;
    }
    if (rp.start) starts().End(rp.start);
    const LiveStarts::Start start = starts().Begin(nullptr);
    rp.start = start.id;
    // The log-in wait is capped at 15 seconds: an option of 20000 becomes 15000, while 5000 stays.
    // Copying the values here spares the worker from reading members the GUI thread may change.
    auto job =
        std::make_shared<SearchJob>(SearchJob{.p2p_type = m_nP2PType,
                                              .play_type = m_nPlayType,
                                              .channel = m_nChannel,
                                              .wait_ms = std::min(options_.login_wait_ms, 15000),
                                              .criteria = m_SearchParam,
                                              .day = rp.day,
                                              .owner = handle(),
                                              .generation = generation,
                                              .create = {},
                                              .start = start.id,
                                              .phase = start.phase});
    job->create = CreateRecord();
    return job;
}

// The search's worker: newp2p's log-in, then the day's search, handed to the GUI thread.
void CPlugraCtrl::RunSearch(std::stop_token stop, RemotePlayback& rp, SearchJob& job) {
    auto end = [&](Outcome o, std::vector<p2p_record_item_t> items = {}) {
        hand_over(rp, job.owner, job.generation, o, std::move(items));
    };
    if (job.play_type == PLAY_REMOTE && job.p2p_type == P2P_TYPE_NEWP2P &&
        !SearchLogin(stop, job)) {
        // SearchLogin reports its failure itself, so kEnded just takes down the loading picture.
        // After a stop nothing is handed over, because the next search or the shutdown is already
        // in charge.
        if (!stop.stop_requested()) end(kEnded);
        return;
    }
    *job.phase = LiveStarts::kStarting;
    // The password is no longer needed after the log-in, so it does not stay in the job during the
    // search.
    base::wipe(job.create.device_password);
    // Other P2P types end as a failed search, which the page hears; a play type other than remote
    // ends silently.
    if (job.p2p_type != P2P_TYPE_NEWP2P) return end(kFailed);
    if (job.play_type != PLAY_REMOTE) return end(kEnded);  // no event
    auto search = std::make_unique<p2p_record_search_t>();
    const bool searched = search_day(job, *search);
    // The stop can have come during the call, whose result is then dropped.
    if (stop.stop_requested()) return;
    if (!searched) return end(kFailed);
    PLUGRA_TRACE("Search playback file cnt:%u", search->page.count);
    end(kFound, TakeResults(search->page));
}

// The page hears -11 (no platform) or -12 (the device refused), and no search event.
bool CPlugraCtrl::SearchLogin(std::stop_token stop, SearchJob& job) {
    auto fail = [&](int s) {
        // The function name is passed by hand because __func__ inside a lambda is just
        // "operator()".
        PLUGRA_TRACE(s == -3 ? "[%s:%d]*********等待登录平台超时**********"
                             : "[%s:%d]*********等待登录设备超时,网络或其它原因**********",
                     "CPlugraCtrl::StartSearchPlayVideo", __LINE__);
        FailStarts({job.start}, s, nullptr);
    };
    if (!live_login(stop, job.wait_ms, job.create, job.channel, -3, fail, job.owner,
                    job.phase.get()))
        return false;
    PLUGRA_TRACE("Login dev success");
    return true;
}

// Takes the worker's route, so a page for an outdated generation is dropped as well. A null page
// stands for a failed search.
void CPlugraCtrl::DeliverSearch(uint64_t generation, const p2p_record_page_t* page) {
    hand_over(*rp_, handle(), generation, page ? kFound : kFailed,
              page ? TakeResults(*page) : std::vector<p2p_record_item_t>{});
}

void CPlugraCtrl::OnSearchDelivered(uint64_t generation) {
    RemotePlayback& rp = *rp_;
    std::vector<p2p_record_item_t> items;
    int outcome;
    {
        std::lock_guard lock(rp.mutex);
        // Stale in two ways: a newer search has begun, or this hand-over was already taken by an
        // earlier message. Clearing found_ready makes each one count once.
        if (generation != rp.generation || !rp.found_ready) return;
        rp.found_ready = false;
        ++rp.delivered;
        items = std::move(rp.found);
        outcome = rp.found_outcome;
    }
    starts().End(rp.start);  // the search had its outcome
    rp.start = 0;
    CMainDlg* main = Dlg();
    // Comes before the outcome is looked at, since the picture has to stop for an ended or failed
    // search too.
    if (CPictureEx* p = loading_picture(main)) {
        p->Stop();
        PLUGRA_TRACE("m_Static_PictureEx Stop() success");
    }
    if (outcome == kEnded || !main_window()) return;
    if (outcome == kFailed) {
        OnMessage(PLUGRA_WM_SEARCHFAILED, 0, 0);
        return;
    }
    rp.results = std::move(items);
    rp.span_of_result.assign(rp.results.size(), -1);
    CDlgPlaybackTimeSlider* tl = time_line_dialog(main);
    CVideoRecordTimeCtrl* line = tl ? tl->time_line() : nullptr;
    for (size_t i = 0; i < rp.results.size(); ++i) {
        const p2p_record_item_t& r = rp.results[i];
        PlaybackRecordItem item;
        item.start = time_t(r.start_ms / 1000);
        item.end = time_t(r.end_ms / 1000);
        const std::tm s = local_tm(item.start), e = local_tm(item.end);
        PLUGRA_TRACE(
            "Search Record Start End Time:%d/%d/%d  %02d:%02d:%02d - %d/%d/%d  %02d:%02d:%02d",
            s.tm_year + 1900, s.tm_mon + 1, s.tm_mday, s.tm_hour, s.tm_min, s.tm_sec,
            e.tm_year + 1900, e.tm_mon + 1, e.tm_mday, e.tm_hour, e.tm_min, e.tm_sec);
        if (!line) continue;
        item.type = 2;
        item.value = m_SearchParam.video_type;
        // The count before adding is the new span's index. If the second of three results lies off
        // the day, the entries become 0, -1, 1.
        const int before = line->GetSpanCount(0);
        tl->AddRecord(item);
        // A result whose span does not lie on the day (or finds the line full) has none.
        if (line->GetSpanCount(0) > before) rp.span_of_result[i] = before;
    }
    // The page hears of the finished search before the first playback starts; the argument tells
    // whether there are results.
    OnMessage(PLUGRA_WM_FINISHSEARCH, rp.results.empty() ? 0 : 1, 0);
    if (rp.results.empty()) return;
    // The first result plays even without a span on the time line, whereas MoveToResult skips
    // playing such a result.
    rp.current = 0;
    StartPlayBackVideo();
}

void CPlugraCtrl::StartPlayBackVideo() {
    RemotePlayback& rp = *rp_;
    PlugraMainWindow* m = main_window();
    if (!m || rp.current < 0 || rp.current >= int(rp.results.size())) return;
    CMainDlg* main = m->Dlg();
    const p2p_record_item_t& r = rp.results[size_t(rp.current)];
    const time_t start = time_t(r.start_ms / 1000);
    p2p_play_param_t play{};
    play.handle = plugra_p2p_handle();
    play.playback_kind = kPlaybackKind;
    play.playback_start_s = int32_t(start);
    play.playback_end_s = int32_t(r.end_ms / 1000);
    // The offset at the recording's own start, which can differ from the day's on a day when the
    // clock changes.
    play.playback_utc_offset_s = LocalUtcOffset(start);
    play.playback_video_type = m_SearchParam.video_type;
    play.playback_stream_id = m_SearchParam.stream;
    play.playback_channel = m_SearchParam.channel;
    play.playback_window = m->LiveVideoWindow();

    // Restarts the count of seconds that ShowPlaybackPosition adds to the result's start.
    rp.clock.Start();
    rp.kind = kPlaybackKind;
    // The earlier playback stops by its own kind, whatever the P2P type is now.
    if (main) end_play(KeptPlay::record, main->RemoteHandle());
    p2p_calls().SetP2PType(m_nP2PType);
    int err = 0;
    p2p_handle_t* h = p2p_calls().PlayRecord(&play, &err);
    // Stored even when null, so that the main window does not keep the handle of the playback just
    // ended.
    if (main) main->SetRemoteHandle(h);
    if (m_nP2PType == P2P_TYPE_NEWP2P && !h) return;  // the page sees no position moving
    // Started once and kept for later playbacks, until EndRemotePlayback joins it.
    if (!rp.watcher.joinable())
        rp.watcher = std::jthread([](std::stop_token stop) {
            NextRecordWatch(stop, [] { return plugra_p2p_handle(); });
        });
    const TlTime at = DayPosition(rp.day, start);
    PLUGRA_TRACE("[%s:%d]StartPlayBackVideo  the click is %d：%d：%d", __func__, __LINE__, at.hour,
                 at.minute, at.second);
    if (main && main->Playback()) main->Playback()->SetMarker(0, at.hour, at.minute, at.second);
    window()->set_timer(kTimerPlaybackPosition, 1000);
    if (CDlgPlaybackTimeSlider* tl = time_line_dialog(main))
        if (tl->time_line()) tl->time_line()->SetPositionShown(0, true);
    rp.started = true;
}

void CPlugraCtrl::ShowPlaybackPosition() {
    RemotePlayback& rp = *rp_;
    CMainDlg* main = Dlg();
    if (!main_window()) {
        window()->kill_timer(kTimerPlaybackPosition);
        return;
    }
    if (main && main->RemoteHandle()) {
        p2p_play_param_t play{};
        p2p_calls().GetRecordPlayTime(main->RemoteHandle(), &play);  // read; the marker counts
    }
    // Counted ahead of the checks below, so the seconds run on even in a tick that moves no
    // marker.
    const int counted = rp.clock.Tick();
    if (m_nP2PType != P2P_TYPE_NEWP2P || rp.current < 0 || rp.current >= int(rp.results.size()))
        return;
    // A result starting at 10:00:00 with 90 seconds counted stands at 10:01:30.
    const time_t at = time_t(rp.results[size_t(rp.current)].start_ms / 1000) + counted;
    const TlTime t = DayPosition(rp.day, at);
    if (main && main->Playback()) main->Playback()->SetMarker(0, t.hour, t.minute, t.second);
    // Stores the time unclamped, unlike the marker: past midnight the marker rests at 23:59:59,
    // but finding the result being played needs the real time.
    SetCurrentPlaybackTime(at);
}

void CPlugraCtrl::OnPlaybackStatus(int status) {
    RemotePlayback& rp = *rp_;
    if (m_nP2PType != P2P_TYPE_NEWP2P || m_nPlayType != PLAY_REMOTE || rp.results.empty()) return;
    // An ended record moves on by index. For other statuses the counted play time decides which
    // result was playing.
    const int next = status == NEWP2P_STATUS_RECORD_ENDED
                         ? NextResultAfterEnd(rp.current, int(rp.results.size()))
                         : NextResultAfterTime(rp.Ranges(), rp.play_time.load());
    if (next >= 0) MoveToResult(next);
}

void CPlugraCtrl::OnPlaybackTimer(int id) {
    if (id == kTimerPlaybackPosition) ShowPlaybackPosition();
}

// index must be a valid result index; OnPlaybackStatus filters out -1 first.
void CPlugraCtrl::MoveToResult(int index) {
    RemotePlayback& rp = *rp_;
    CMainDlg* main = Dlg();
    const time_t start = time_t(rp.results[size_t(index)].start_ms / 1000);
    const std::tm tm = local_tm(start);
    PLUGRA_TRACE("%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (!main) return;
    main->StopTimer(103);
    const TlTime at = DayPosition(rp.day, start);
    if (main->Playback()) main->Playback()->SetMarker(0, at.hour, at.minute, at.second);
    const int span = rp.span_of_result[size_t(index)];
    // Seeking goes by span index, so a result without one cannot be played from here. The marker
    // has already moved to its start, but rp.current stays as it was.
    if (span < 0) {
        PLUGRA_TRACE("record %d has no span on the time line: not played", index);
        return;
    }
    rp.current = index;
    main->ChangePlayPos(
        span, {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0});
}

// Plays the current result again from its start; without results nothing happens.
void CPlugraCtrl::StartPlayback() {
    if (main_window()) StartPlayBackVideo();
}

void CPlugraCtrl::StopPlayback() {
    if (!main_window() || m_nP2PType != P2P_TYPE_NEWP2P) return;
    CMainDlg* main = Dlg();
    // This control's own playback alone (the client's current window may show another
    // page's).
    StopRemoteVideo();
    if (main) main->StopTimer(103);
    window()->kill_timer(kTimerPlaybackPosition);
}

// Stops the remote playback the main window holds (whatever the P2P type is now) and forgets
// its handle.
void CPlugraCtrl::StopRemoteVideo() {
    CMainDlg* main = Dlg();
    if (!main || !main->RemoteHandle()) return;
    end_play(KeptPlay::record, main->RemoteHandle());
    // Forgetting the handle makes a repeated call do nothing, which matters because clearing a
    // day, stopping and ending all come through here.
    main->SetRemoteHandle(nullptr);
}

void CPlugraCtrl::OnRemoteSeekDone() {
    rp_->kind = kPlaybackKind;
    rp_->started = true;
    // The pick hid the position marker; it shows the new play's position again.
    if (CDlgPlaybackTimeSlider* tl = time_line_dialog(Dlg()))
        if (tl->time_line()) tl->time_line()->SetPositionShown(0, true);
}

void CPlugraCtrl::SetPlayingRecord(int span_index) {
    const auto& spans = rp_->span_of_result;
    const auto it = std::find(spans.begin(), spans.end(), span_index);
    // Turns a span back into its result: with entries 0, -1, 1, span 1 is result 2. A negative
    // index is refused because -1 marks results without a span and would match the first of those.
    if (span_index >= 0 && it != spans.end()) rp_->current = int(it - spans.begin());
}

void CPlugraCtrl::StopPlaybackTimer() { window()->kill_timer(kTimerPlaybackPosition); }

void CPlugraCtrl::SetCurrentPlaybackTime(time_t t) {
    rp_->play_time.store(t);
    const std::tm tm = local_tm(t);
    PLUGRA_TRACE("remote play position %04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string CPlugraCtrl::LocalRecordFile() const { return rp_->local_file; }

void CPlugraCtrl::ClickPicToPlay(const std::string& file) {
    CMainDlg* main = Dlg();
    if (!main) return;
    // Only a record file inside the storage folder's RecordFiles tree plays.
    const std::string path = CLocalStorage(storage_folder()).RecordToPlay(file);
    if (path.empty()) {
        PLUGRA_TRACE("ClickPicToPlay: not a record of the storage folder");
        return;
    }
    rp_->local_file = path;
    main->PlayLocalFile(path);
}

void CPlugraCtrl::EndRemotePlayback() {
    RemotePlayback& rp = *rp_;
    {
        // A search that ends after this hands over nothing.
        std::lock_guard lock(rp.mutex);
        // Raised before the join, so that a message already queued is also refused when it
        // arrives.
        ++rp.generation;
        rp.found_ready = false;
    }
    // The mutex must be free here: the worker may be about to take it in hand_over, and joining
    // while holding it would deadlock.
    rp.search = {};
    rp.watcher = {};
    starts().End(rp.start);  // given up: no outcome
    rp.start = 0;
    window()->kill_timer(kTimerPlaybackPosition);
    StopRemoteVideo();
    rp.results.clear();
    rp.span_of_result.clear();
    rp.current = -1;
    rp.started = false;
}
