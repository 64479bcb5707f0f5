// The file manager's download worker: one queue of records and one of
// pictures, downloaded one file at a time through the device library's
// download calls (which write each file under a hidden temporary name and
// rename it only once it is complete).
//
// Every start ends: in the library's end report, in a refused start (failed
// at once), or in a time-out when the library reports nothing for a while
// (the download is stopped and counted as failed). A stop (a new start, the
// dialog closing) stops the current file; the library then removes what it
// had written.
//
// Threads: the worker is a std::jthread; the library's callbacks run on its
// threads. Events reach the owner through `post` on either of them, never
// with a lock of this class held. Lock: lock_ guards the queues and the
// current download.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "NET_CU_API.h"
#include "base/name_claim.h"

namespace files {

enum class FileKind { Record, Picture };

// The device library's download reports.
inline constexpr int kLibraryEnded = NET_CU_DOWNLOAD_END;
inline constexpr int kLibraryProgress = NET_CU_DOWNLOAD_PROGRESS;

// Values of the library's end report: 0 complete, a positive number the
// device's refusal, or what went wrong on the way.
inline constexpr int kEndConnectionLost = NET_CU_DOWNLOAD_LOST;
inline constexpr int kEndUnreachable = NET_CU_DOWNLOAD_UNREACHABLE;
inline constexpr int kEndDeviceSilent = NET_CU_DOWNLOAD_SILENT;
inline constexpr int kEndIncomplete = NET_CU_DOWNLOAD_INCOMPLETE;
inline constexpr int kEndWriteFailed = NET_CU_DOWNLOAD_WRITE_FAILED;  // on this computer
// Value of an end report that the worker itself makes.
inline constexpr int kDownloadRefused = -1001;   // the start was refused
inline constexpr int kDownloadTimedOut = -1002;  // nothing heard for the time-out
// A write failure on this computer whose reason the system gave (the library's
// NET_CU_WRITE_FAILED, or the worker's own folder): kEndWriteFailedWhy - errno.
inline constexpr int kEndWriteFailedWhy = -2000;
inline int WriteFailedEnd(int error) {
    return error > 0 ? kEndWriteFailedWhy - error : kEndWriteFailed;
}

// Why a download ended without its file, in words (a language text); the
// value of an end report that is not 0.
std::string DownloadFailureText(int value);
// The row's and the status line's text of a failed download ("Download
// failed: " and the reason).
std::string DownloadFailedLine(int value);

struct DownloadEntry {
    uint64_t id = 0;  // the row's key, given by the owner
    FileKind kind = FileKind::Record;
    _NET_CU_RECORD_ENTRY record{};
    _NET_CU_PIC_ENTRY picture{};
    std::string target;  // final path
    // The target's hold (set by Enqueue): no other writer of the process takes the name while
    // a copy of the entry lives.
    std::shared_ptr<const base::NameClaim> hold;
};

// The device library's download calls; tests may replace them.
struct DownloadCalls {
    int (*start_record)(NET_CU_HANDLE, _NET_CU_DOWNLOAD_INFO*,
                        NET_CU_HANDLE*) = &NET_CU_START_DOWNLOAD_RECORD;
    int (*start_picture)(NET_CU_HANDLE, _NET_CU_DOWNLOAD_PIC_INFO*,
                         NET_CU_HANDLE*) = &NET_CU_START_DOWNLOAD_PICTURE;
    int (*stop_record)(NET_CU_HANDLE) = &NET_CU_STOP_DOWNLOAD_RECORD;
    int (*stop_picture)(NET_CU_HANDLE) = &NET_CU_STOP_DOWNLOAD_PICTURE;
    int (*set_speed)(NET_CU_HANDLE, int) = &NET_CU_SET_DOWNLOAD_SPEED;
};

struct DownloadEvent {
    enum Type { Progress, Ended } type = Progress;
    FileKind kind = FileKind::Record;
    uint64_t id = 0;
    int value = 0;  // percent, or the end's value (0 complete)
    std::string target;
};

// The path itself when no file has it and no writer holds it (of this process or
// another: base::claim_name), else the first free "<stem>_<n><ext>", n from 2; held
// from now until the entry that takes it leaves its queue or its file exists. Makes
// the path's folder (the claim lies beside the name); the path unclaimed when that
// cannot be done.
std::string FreeDownloadPath(const std::string& path);

class CFileDownloader {
public:
    explicit CFileDownloader(std::function<void(const DownloadEvent&)> post,
                             DownloadCalls calls = {});
    ~CFileDownloader();  // stops the worker
    CFileDownloader(const CFileDownloader&) = delete;
    CFileDownloader& operator=(const CFileDownloader&) = delete;

    // Queue changes (ticking and unticking a row). Remove is refused (false)
    // for the entry being downloaded.
    void Enqueue(DownloadEntry entry);
    bool Remove(FileKind kind, uint64_t id);
    void Clear(FileKind kind);
    // The id of the entry being downloaded, or 0.
    uint64_t Current(FileKind kind) const;
    // True when a writer of the process holds this target (a queued or running
    // entry of any downloader: the file manager's, the playback panes').
    static bool TargetTaken(const std::string& target);
    size_t Queued(FileKind kind) const;

    // Ends the running worker, then downloads the queue of `kind` from the
    // device; the speed (1..8) is read at each record start.
    void Start(FileKind kind, NET_CU_HANDLE device, int channel, std::function<int()> speed = {});
    void Stop();
    bool Running() const;
    // The running record download's speed.
    void SetSpeed(int speed);

    // Longest silence of the library during a download before it counts as failed.
    void SetIdleTimeout(std::chrono::milliseconds t) { idle_timeout_ = t; }

    static void OnLibrary(int code, int value, void* user);

private:
    void Run(std::stop_token stop, FileKind kind, NET_CU_HANDLE device, int channel,
             std::function<int()> speed);
    std::deque<DownloadEntry>& Queue(FileKind k) {
        return k == FileKind::Record ? records_ : pictures_;
    }

    const std::function<void(const DownloadEvent&)> post_;
    const DownloadCalls calls_;
    std::chrono::milliseconds idle_timeout_{30000};

    mutable std::mutex lock_;
    std::condition_variable_any cv_;
    std::deque<DownloadEntry> records_, pictures_;  // lock_
    DownloadEntry current_;                         // lock_; id 0: none
    NET_CU_HANDLE handle_ = 0;                      // lock_
    bool ended_ = false;                            // lock_; the library reported the end
    int end_value_ = 0;                             // lock_
    int write_error_ = 0;  // lock_; the library's reason before a write failure's end
    uint64_t heard_ = 0;   // lock_; reports of the current download

    std::mutex life_;      // Start and Stop, one at a time
    std::jthread worker_;  // life_
};

}  // namespace files
