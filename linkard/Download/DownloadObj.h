// The download objects behind the API's download handles: one recording (into
// MP4 files of at most a part size each) or one picture (byte for byte) fetched
// over a data-transfer session of the own-protocol client.
//
// Files are written under a temporary name in the save path's folder
// (base::PendingFile) and moved to their final name only when complete, never over
// an existing file (the next free "_<n>" name is taken then): a stopped or failed
// download leaves nothing under the final name, and another file of that name
// keeps its bytes. The first file is made before the device is asked
// for anything, so a save path that cannot be written fails the start at once; a
// file that cannot be written later (a write, the next part, the rename) ends the
// download with NET_CU_DOWNLOAD_WRITE_FAILED, never with success.
//
// Locks: the session's events come on the client's two data-transfer loops (messages on
// the data loop; the silence and a connect that failed on the control loop), at once now
// and then; lock_ guards the session pointer, the writer, the file and the counters
// against both and against Stop on the caller's thread. No callback of the caller runs
// with lock_ held. The reports go out one at a time, in the order they were decided
// (base::InOrder): nothing follows the end, also when one loop decided it while the other
// was in a callback with an earlier report (its progress came after the end). A callback
// may stop its own download: the session, still in use by the event that called it, is
// closed beside it (a thread of netcu::threads()), and no report follows the stop.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "base/in_order.h"
#include "base/pending_file.h"
#include "frame/media_frame.h"
#include "net_cu_handles.h"

class CDeviceObj;
class CRawDataToMP4;
struct vcx_down;
struct vcx_conn_event;

class CDownloadObj : public netcu::Object {
public:
    virtual ~CDownloadObj() = default;
    // The handle the table gave this object: the session's events find it through it.
    void SetHandle(NET_CU_HANDLE h) { handle_ = h; }
    virtual bool StartDownloadPicture(const _NET_CU_DOWNLOAD_PIC_INFO& info) = 0;
    virtual bool StartDownloadRecord(const _NET_CU_DOWNLOAD_INFO& info) = 0;
    virtual bool StartDownloadRecordV2(const _NET_CU_DOWNLOAD_INFO_V2&) { return false; }
    virtual bool SetDownloadSpeed(uint32_t speed) = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual void Stop() = 0;
    void Close() override { Stop(); }

protected:
    NET_CU_HANDLE handle_ = 0;  // set before a start
};

class CQivDownloadObj : public CDownloadObj {
public:
    static constexpr uint64_t kPartSize = 1610612736;  // 1.5 GiB

    explicit CQivDownloadObj(std::shared_ptr<CDeviceObj> device);
    ~CQivDownloadObj() override;

    bool StartDownloadPicture(const _NET_CU_DOWNLOAD_PIC_INFO& info) override;
    bool StartDownloadRecord(const _NET_CU_DOWNLOAD_INFO& info) override;
    bool StartDownloadRecordV2(const _NET_CU_DOWNLOAD_INFO_V2& info) override;
    bool SetDownloadSpeed(uint32_t speed) override;
    bool Pause() override;
    bool Resume() override;
    void Stop() override;

    // Part size of record downloads started from now on (tests use small ones).
    static void SetPartSize(uint64_t bytes);
    // "path" with "(n)" before its last dot (or at its end): the name of part n.
    static std::string PartName(const std::string& path, uint64_t n);
    // Bytes outside the unreserved set of URLs become %XX.
    static std::string PercentEncode(const std::string& text);

    static int OnEvent(void** user, vcx_conn_event* ev);

private:
    struct Held {
        _NET_DEV_MEDIA_FRAME header{};
        std::vector<uint8_t> payload;
        bool present = false;
    };
    struct Rate {
        uint16_t rate = 0;
        Held held;
        uint16_t prev_no = 0;
        uint32_t prev_ts = 0;
    };
    struct Report {
        int code;
        int value;
    };

    bool Begin(bool picture, uint32_t channel, const char* save_path, const char* property,
               uint64_t size, void* user, NET_CU_DOWNLOAD_CB cb);
    void OnRecordEvent(vcx_conn_event* ev, std::vector<Report>* out);
    void OnPictureEvent(vcx_conn_event* ev, std::vector<Report>* out);
    // lock_ held.
    bool OpenPart(const std::string& final_name);
    // Closes the part and renames it: 0, NET_CU_DOWNLOAD_INCOMPLETE when nothing was
    // written into it, or NET_CU_DOWNLOAD_WRITE_FAILED (the part is removed then).
    int FinishPart();
    void DropPart();  // closes the writer and removes the part
    // The session's end with its value: the part is completed only when the value is 0.
    void End(int value, std::vector<Report>* out);
    // The file cannot be written: `code` (when not 0), why (NET_CU_WRITE_FAILED, when the
    // system said), then the end as a write failure.
    void WriteFailed(int code, std::vector<Report>* out);
    // The end's report, after the write's reason when the end is a write failure.
    void PushEnd(int value, std::vector<Report>* out);
    void WriteFrame(_NET_DEV_MEDIA_FRAME* f, std::vector<Report>* out);
    void Progress(std::vector<Report>* out);
    // Tells the reports after those decided before them (base::InOrder).
    void Deliver(const std::vector<Report>& reports);

    std::shared_ptr<CDeviceObj> device_;
    uint64_t part_size_ = kPartSize;

    std::mutex lock_;
    std::string url_;                  // lock_
    std::string save_path_;            // lock_
    void* user_ = nullptr;             // lock_
    NET_CU_DOWNLOAD_CB cb_ = nullptr;  // lock_
    bool picture_ = false;             // lock_
    vcx_down* session_ = nullptr;      // lock_; closed outside it
    uint64_t expected_ = 0;            // lock_
    uint64_t received_ = 0;            // lock_
    uint64_t part_bytes_ = 0;          // lock_
    bool part_written_ = false;        // lock_: bytes went into the current part
    CRawDataToMP4* writer_ = nullptr;  // lock_
    base::PendingFile part_;           // lock_: the part being written (a picture through it)
    int write_error_ = 0;              // lock_: errno of the write that failed (0: none)
    bool ended_ = false;               // lock_: the end was reported; later events are dropped
    bool stopped_ = false;             // lock_: Stop ran; nothing more is reported
    base::InOrder<Report> told_;       // lock_: the reports, told one at a time, in order
    Rate video_, audio_;               // lock_
};
