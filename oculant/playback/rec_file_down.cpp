/*
 * Takes the rows of one pane's list from idle through queued to running and back, and gives the
 * download worker one entry at a time. OnStartDownload only marks rows; OnTimer picks one,
 * StartRowDownload hands it over, and the worker's posted reports come back through HandleMessage,
 * which calls EndDownload at the end. active_, active_row_ and active_target_ describe the one
 * running download and are cleared together, while start_ tells its reports from those of earlier
 * starts.
 */
#include "rec_file_down.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "file_names.h"
#include "language.h"

namespace playback {

namespace {

constexpr int kNoticeSavedFile = 2;

std::string LocalTimeText(uint32_t t) {
    const time_t v = time_t(t);
    struct tm tm {};
    if (!localtime_r(&v, &tm)) return "";
    char out[32];
    strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

std::string StateText(int32_t state) {
    switch (state) {
        case kDownQueued:
            return GetXmlString(kTextDownQueued);
        case kDownRunning:
            return GetXmlString(kTextDownRunning);
        case kDownDone:
            return GetXmlString(kTextDownDone);
        default:
            return GetXmlString(kTextDownIdle);
    }
}

// Size is not compared. The bound on strncmp keeps a property that fills its field without a
// terminator from being read past its end.
bool SameRecord(const _NET_CU_RECORD_ENTRY& a, const _NET_CU_RECORD_ENTRY& b) {
    return a.BeginTime == b.BeginTime && a.EndTime == b.EndTime && a.RecordType == b.RecordType &&
           strncmp(a.Property, b.Property, sizeof a.Property) == 0;
}

}  // namespace

// 1572864 bytes give "1.50M".
std::string SizeInMegabytes(uint32_t bytes) {
    char out[32];
    snprintf(out, sizeof out, "%.2fM", double(bytes) / 1048576.0);
    return out;
}

// down_ is the last member, so events_ is set before a report can be posted, and the worker object
// is destroyed before the members its callbacks read. Each event type other than Progress is
// posted as an end.
CRecFileDown::CRecFileDown(int pane, CPlayBackMng& mng, HWND events, Hooks hooks,
                           files::DownloadCalls calls)
    : pane_(pane),
      mng_(mng),
      events_(events),
      hooks_(std::move(hooks)),
      down_(
          [this](const files::DownloadEvent& e) {
              // The start number is the entry's id.
              window::post(
                  events_,
                  e.type == files::DownloadEvent::Progress ? WM_RECDOWN_PROGRESS : WM_RECDOWN_ENDED,
                  uintptr_t(intptr_t(e.value)), intptr_t(e.id));
          },
          calls) {}

CRecFileDown::~CRecFileDown() { down_.Stop(); }

// Empty when the pane is unbound, its device or channel is not found or no folder hook is set;
// StartRowDownload then ends the row as unreachable.
std::string CRecFileDown::TargetStem(const _NET_CU_RECORD_ENTRY& item) const {
    const PlaybackPane& p = mng_.pane(pane_);
    const _SERVER_INFO__* d = p.bound() ? mng_.manager().FindDevice(p.DevID) : nullptr;
    const _CHANNEL_INFO__* c = p.bound() ? mng_.manager().FindChannel(p.ChannelID) : nullptr;
    if (!d || !c || !hooks_.download_folder) return "";
    const std::string path = files::RecordTargetPath(
        hooks_.download_folder(),
        files::DeviceFolderName(d->DevIP, d->HostName, d->P2PID, d->ServerName), c->ChIndex,
        time_t(item.BeginTime), time_t(item.EndTime));
    return path.substr(0, path.size() - 4);  // without ".mp4"
}

// Row i stands for record i of the time line, and SetRow relies on that index. The fields of a
// running download are left alone; with unchanged records its row shows the running text until the
// next percentage comes.
void CRecFileDown::ShowRecordList() {
    title_ = GetXmlString(kTextDownTitle) + " " + mng_.pane(pane_).title;
    rows_.clear();
    const RecordTimeLine::Row& line = mng_.time_line().row(pane_);
    for (size_t i = 0; i < line.records.size(); ++i) {
        const _recfile_info_t& r = line.records[i];
        Row row;
        row.item = r.item;
        row.data = r.download_state;
        row.texts[1] = std::to_string(i + 1);
        row.texts[2] = LocalTimeText(r.item.BeginTime);
        row.texts[3] = LocalTimeText(r.item.EndTime);
        row.texts[kDownColState] = StateText(r.download_state);
        row.texts[5] = SizeInMegabytes(r.item.Size);
        row.texts[kDownColPath] = TargetStem(r.item);
        rows_.push_back(std::move(row));
    }
    Changed();
}

// State and text are given apart because an idle row can also read as done or as failed with its
// reason.
void CRecFileDown::SetRow(int row, int32_t state, const std::string& text) {
    if (!ValidRow(row)) return;
    Row& r = rows_[size_t(row)];
    r.data = state;
    r.texts[kDownColState] = text;
    // The record's state outlives the list, as long as the time line still holds it here.
    _NET_CU_RECORD_ENTRY now{};
    if (mng_.time_line().GetSpan(pane_, row, &now) && SameRecord(now, r.item))
        mng_.time_line().SetDownloadState(pane_, row, state);
}

void CRecFileDown::OnStartDownload(const std::vector<int>& ticked) {
    bool first = !active_;
    for (int row : ticked) {
        if (!ValidRow(row) || rows_[size_t(row)].data != kDownIdle) continue;
        // Each row taken gets the queued state; only the text differs. With nothing running or
        // queued and rows 2 and 5 ticked, row 2 already reads as running and row 5 as queued until
        // the timer starts row 2.
        SetRow(row, kDownQueued, GetXmlString(first ? kTextDownRunning : kTextDownQueued));
        first = false;
    }
    Changed();
}

// One attempt is made per tick, from the top row down. A refused start leaves its row idle, so the
// next tick goes on to the next queued row instead of trying the same one again.
void CRecFileDown::OnTimer() {
    if (active_) return;
    for (int row = 0; row < int(rows_.size()); ++row)
        if (rows_[size_t(row)].data == kDownQueued) {
            StartRowDownload(row);
            Changed();
            return;
        }
}

void CRecFileDown::StartRowDownload(int row) {
    const Row& r = rows_[size_t(row)];
    const std::string stem = r.texts[kDownColPath];
    // A stem of 255 bytes makes 259 with ".mp4" and passes; one of 256 is refused.
    if (stem.size() + 4 >= 260) {
        SetRow(row, kDownIdle, GetXmlString(kTextDownIdle));
        if (hooks_.balloon) hooks_.balloon(kTextPathTooLong);
        return;
    }
    const PlaybackPane& p = mng_.pane(pane_);
    const _SERVER_INFO__* d = p.bound() ? mng_.manager().FindDevice(p.DevID) : nullptr;
    const NET_CU_HANDLE device = d ? NET_CU_HANDLE(d->LoginHandle.load()) : 0;
    const _CHANNEL_INFO__* c = p.bound() ? mng_.manager().FindChannel(p.ChannelID) : nullptr;
    if (stem.empty() || !device || !c) {
        SetRow(row, kDownIdle, files::DownloadFailedLine(files::kEndUnreachable));
        return;
    }
    files::DownloadEntry e;
    e.id = ++start_;
    e.kind = files::FileKind::Record;
    e.record = r.item;
    // A file of the same times (or another download writing one) keeps its name.
    e.target = files::FreeDownloadPath(stem + ".mp4");
    // The free name can differ from stem + ".mp4", so the length is tested again.
    if (e.target.size() >= 260) {
        SetRow(row, kDownIdle, GetXmlString(kTextDownIdle));
        if (hooks_.balloon) hooks_.balloon(kTextPathTooLong);
        return;
    }
    active_target_ = e.target;
    down_.Enqueue(std::move(e));
    // The worker downloads this one entry; a refused start comes back as its end.
    down_.Start(files::FileKind::Record, device, c->ChIndex, [this] { return speed_.load() + 1; });
    // Reports are posted and handled later on this thread, so none of this start can find active_
    // still false.
    active_ = true;
    active_row_ = row;
    SetRow(row, kDownRunning, GetXmlString(kTextDownRunning));
}

// Each kind of end sets the row's data back to idle, a finished one too, so the row can be queued
// again; only the text tells how it ended.
void CRecFileDown::EndDownload(int row, EndKind kind, int error) {
    std::string text = GetXmlString(kTextDownIdle);
    if (kind == kEndStopped) down_.Stop();  // the library removes what it had written
    if (kind == kEndFinished) {
        text = GetXmlString(kTextDownDone);
        if (hooks_.file_notice) hooks_.file_notice(kNoticeSavedFile, active_target_);
    }
    // A failure says why, in words (a refused start too).
    if (kind == kEndFailed) text = files::DownloadFailedLine(error);
    // Taking a row out of the queue must not touch the download that runs in another row.
    if (kind != kEndQueued) {
        active_ = false;
        active_row_ = -1;
        active_target_.clear();
    }
    SetRow(row, kDownIdle, text);
}

void CRecFileDown::OnStopDownload(const std::vector<int>& ticked) {
    for (int row : ticked) {
        if (!ValidRow(row)) continue;
        if (rows_[size_t(row)].data == kDownQueued) EndDownload(row, kEndQueued);
        if (rows_[size_t(row)].data == kDownRunning && row == active_row_)
            EndDownload(row, kEndStopped);
    }
    Changed();
}

void CRecFileDown::StopAll() {
    for (int row = 0; row < int(rows_.size()); ++row) {
        if (rows_[size_t(row)].data == kDownQueued) EndDownload(row, kEndQueued);
        if (rows_[size_t(row)].data == kDownRunning && row == active_row_)
            EndDownload(row, kEndStopped);
    }
    // A download whose row a new fill no longer shows as running stops too.
    if (active_) {
        down_.Stop();
        active_ = false;
        active_row_ = -1;
        active_target_.clear();
    }
    Changed();
}

void CRecFileDown::OnSelchangeSpeed(int index, const std::vector<int>& ticked) {
    if (index < 0 || index > 7) return;
    speed_ = index;
    for (int row : ticked)
        if (ValidRow(row) && row == active_row_ && rows_[size_t(row)].data == kDownRunning)
            down_.SetSpeed(index + 1);
}

bool CRecFileDown::PlayRow(int row) {
    if (!ValidRow(row)) return false;
    mng_.StopPlay(pane_);
    return mng_.StartPlayAt(pane_, rows_[size_t(row)].item);
}

// Dropped reports return true as well, which keeps them from the window's default handling.
bool CRecFileDown::HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (msg != WM_RECDOWN_PROGRESS && msg != WM_RECDOWN_ENDED) return false;
    // Reports of a stopped or earlier start are dropped.
    if (!active_ || uint64_t(lparam) != start_) return true;
    // The value was widened with its sign before posting, and these casts undo that, so a negative
    // error such as -1 comes back intact.
    const int value = int(intptr_t(wparam));
    if (msg == WM_RECDOWN_PROGRESS) {
        // A new fill may have fewer rows than active_row_ needs.
        if (ValidRow(active_row_))
            rows_[size_t(active_row_)].texts[kDownColState] = std::to_string(value) + "%";
    } else {
        EndDownload(active_row_, value == 0 ? kEndFinished : kEndFailed, value);
    }
    Changed();
    return true;
}

}  // namespace playback
