#include "file_downloader.h"

#include <cerrno>
#include <cstdio>

#include "base/name_claim.h"
#include "file_names.h"
#include "language.h"
#include "log/log_tool.h"
#include "shell_util.h"
#include "write_failure.h"

namespace files {

namespace {

// Texts of a failed download.
enum : int {
    kTextRefusedFile = 2912,
    kTextConnectionLost = 2913,
    kTextUnreachable = 2914,
    kTextDeviceSilent = 2915,
    kTextIncomplete = 2916,
    kTextNotStarted = 2917,
    kTextNoData = 2918,
    kTextDownloadFailed = 2919,
    kTextUnknownFailure = 2920,
    kTextWriteFailed = 3119,
};

}  // namespace

std::string DownloadFailureText(int value) {
    if (value > 0) return GetXmlString(kTextRefusedFile);
    if (value < kEndWriteFailedWhy) return WriteFailureReason(kEndWriteFailedWhy - value);
    switch (value) {
        case kEndConnectionLost:
            return GetXmlString(kTextConnectionLost);
        case kEndUnreachable:
            return GetXmlString(kTextUnreachable);
        case kEndDeviceSilent:
            return GetXmlString(kTextDeviceSilent);
        case kEndIncomplete:
            return GetXmlString(kTextIncomplete);
        case kEndWriteFailed:
            return GetXmlString(kTextWriteFailed);
        case kDownloadRefused:
            return GetXmlString(kTextNotStarted);
        case kDownloadTimedOut:
            return GetXmlString(kTextNoData);
        default:
            return FilledText(kTextUnknownFailure, {{'X', std::to_string(value)}});
    }
}

std::string DownloadFailedLine(int value) {
    return FilledText(kTextDownloadFailed, {{'X', DownloadFailureText(value)}});
}

std::string FreeDownloadPath(const std::string& path) {
    // Held until the entry that takes it is queued (and while it waits there), or its file
    // exists; claimed beside it, so its folder is made first. A name that cannot be claimed
    // (a folder that cannot be made) is left to the download, which fails on it and says so.
    CreateMultiDir(path.substr(0, path.rfind('/') + 1).c_str());
    base::NameClaim claim = base::claim_name(path);
    return claim ? claim.keep() : path;
}

bool CFileDownloader::TargetTaken(const std::string& target) { return base::name_claimed(target); }

CFileDownloader::CFileDownloader(std::function<void(const DownloadEvent&)> post,
                                 DownloadCalls calls)
    : post_(std::move(post)), calls_(calls) {}

CFileDownloader::~CFileDownloader() { Stop(); }

void CFileDownloader::Enqueue(DownloadEntry entry) {
    // No other writer of the process takes the name while the entry lives.
    entry.hold = std::make_shared<const base::NameClaim>(base::hold_name(entry.target));
    std::lock_guard<std::mutex> g(lock_);
    Queue(entry.kind).push_back(std::move(entry));
}

bool CFileDownloader::Remove(FileKind kind, uint64_t id) {
    std::lock_guard<std::mutex> g(lock_);
    if (current_.id == id && current_.kind == kind) return false;
    auto& q = Queue(kind);
    for (auto it = q.begin(); it != q.end(); ++it)
        if (it->id == id) {
            q.erase(it);
            break;
        }
    return true;
}

void CFileDownloader::Clear(FileKind kind) {
    std::lock_guard<std::mutex> g(lock_);
    // The running entry stays in front: its download runs to its end.
    auto& q = Queue(kind);
    std::deque<DownloadEntry> keep;
    for (auto& e : q)
        if (e.id == current_.id && current_.kind == kind) keep.push_back(e);
    q.swap(keep);
}

uint64_t CFileDownloader::Current(FileKind kind) const {
    std::lock_guard<std::mutex> g(lock_);
    return current_.kind == kind ? current_.id : 0;
}

size_t CFileDownloader::Queued(FileKind kind) const {
    std::lock_guard<std::mutex> g(lock_);
    return kind == FileKind::Record ? records_.size() : pictures_.size();
}

void CFileDownloader::Start(FileKind kind, NET_CU_HANDLE device, int channel,
                            std::function<int()> speed) {
    std::lock_guard<std::mutex> life(life_);
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
    worker_ = std::jthread([this, kind, device, channel, speed](std::stop_token stop) {
        Run(stop, kind, device, channel, speed);
    });
}

void CFileDownloader::Stop() {
    std::lock_guard<std::mutex> life(life_);
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
}

bool CFileDownloader::Running() const {
    std::lock_guard<std::mutex> g(lock_);
    return current_.id != 0;
}

void CFileDownloader::SetSpeed(int speed) {
    NET_CU_HANDLE h;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (current_.kind != FileKind::Record) return;
        h = handle_;
    }
    if (h) calls_.set_speed(h, speed);
}

void CFileDownloader::OnLibrary(int code, int value, void* user) {
    auto* self = static_cast<CFileDownloader*>(user);
    if (!self) return;
    if (code == NET_CU_WRITE_FAILED) {
        // Why the write failure that ends the download right after this failed.
        std::lock_guard<std::mutex> g(self->lock_);
        self->write_error_ = value;
        return;
    }
    if (code != kLibraryProgress && code != kLibraryEnded) return;
    DownloadEvent ev;
    {
        std::lock_guard<std::mutex> g(self->lock_);
        if (!self->current_.id) return;
        ++self->heard_;
        if (code == kLibraryEnded && value == kEndWriteFailed)
            value = WriteFailedEnd(self->write_error_);
        ev.kind = self->current_.kind;
        ev.id = self->current_.id;
        ev.target = self->current_.target;
        ev.value = value;
        if (code == kLibraryEnded) {
            // The end is reported by the worker once it has let go of the download.
            self->ended_ = true;
            self->end_value_ = value;
        }
    }
    self->cv_.notify_all();
    if (code == kLibraryProgress && self->post_) self->post_(ev);
}

void CFileDownloader::Run(std::stop_token stop, FileKind kind, NET_CU_HANDLE device, int channel,
                          std::function<int()> speed) {
    for (;;) {
        DownloadEntry e;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto& q = Queue(kind);
            if (stop.stop_requested() || q.empty()) break;
            e = q.front();
            current_ = e;
            handle_ = 0;
            ended_ = false;
            end_value_ = 0;
            write_error_ = 0;
            heard_ = 0;
        }
        int result = kDownloadRefused;
        NET_CU_HANDLE h = 0;
        bool started = false;
        if (e.target.size() >= 260) {
            // Refused: the library's record holds paths of at most 259 bytes.
        } else if (errno = 0;
                   !CreateMultiDir(e.target.substr(0, e.target.rfind('/') + 1).c_str())) {
            // A full disk says so; any other reason is a folder that cannot be made (a disk
            // that went leaves its mount point in a folder the user may not write).
            const int why = errno;
            result = WriteFailedEnd(why == ENOSPC || why == EDQUOT ? why : ENOENT);
        } else {
            // The library's record of one start; the two kinds differ in the item only.
            auto fill = [&](auto& info, const auto& item) {
                snprintf(info.SavePath, sizeof info.SavePath, "%s", e.target.c_str());
                info.Channel = uint32_t(channel);
                info.Entry = item;
                info.User = this;
                info.Callback = &CFileDownloader::OnLibrary;
                return &info;
            };
            if (kind == FileKind::Record) {
                _NET_CU_DOWNLOAD_INFO info{};
                started = calls_.start_record(device, fill(info, e.record), &h) != 0 && h;
                if (started && speed) calls_.set_speed(h, speed());
            } else {
                _NET_CU_DOWNLOAD_PIC_INFO info{};
                started = calls_.start_picture(device, fill(info, e.picture), &h) != 0 && h;
            }
            // A start the library refused at once may have said why.
            std::lock_guard<std::mutex> g(lock_);
            if (!started && ended_ && end_value_ != 0) result = end_value_;
        }
        if (started) {
            std::unique_lock<std::mutex> g(lock_);
            handle_ = h;
            uint64_t seen = heard_;
            while (!ended_ && !stop.stop_requested()) {
                if (!cv_.wait_for(g, stop, idle_timeout_,
                                  [&] { return ended_ || heard_ != seen; })) {
                    if (stop.stop_requested()) break;
                    // Silence for the whole time-out: the download is given up.
                    end_value_ = kDownloadTimedOut;
                    ended_ = true;
                    break;
                }
                seen = heard_;
            }
            result = ended_ ? end_value_ : 1;  // 1: stopped
        }
        // Stopping waits for a running callback; none comes after it, and a
        // stopped or failed file is removed by the library.
        if (h) (kind == FileKind::Record ? calls_.stop_record : calls_.stop_picture)(h);
        const bool stopped = started && result == 1 && stop.stop_requested();
        {
            std::lock_guard<std::mutex> g(lock_);
            auto& q = Queue(kind);
            if (!q.empty() && q.front().id == e.id) q.pop_front();
            current_ = DownloadEntry{};
            handle_ = 0;
        }
        if (stopped) break;
        if (result != 0)
            LogTool::WriteLogEx(0, 4, __func__, __LINE__, "%s (%s, %d)",
                                DownloadFailedLine(result).c_str(), e.target.c_str(), result);
        if (post_) post_({DownloadEvent::Ended, kind, e.id, result, e.target});
    }
}

}  // namespace files
