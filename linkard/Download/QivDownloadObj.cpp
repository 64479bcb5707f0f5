#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Device/DeviceObj.h"
#include "DownloadObj.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"
#include "record_writer.h"
#include "vcx_data.h"

namespace {

std::atomic<uint64_t> g_part_size{CQivDownloadObj::kPartSize};

// The download whose session event runs on this thread (its callback may stop it).
thread_local const CQivDownloadObj* t_in_event = nullptr;

struct InEvent {
    explicit InEvent(const CQivDownloadObj* d) : before(t_in_event) { t_in_event = d; }
    ~InEvent() { t_in_event = before; }
    const CQivDownloadObj* before;
};

// The session's ends reach the caller under the API's names.
static_assert(int(VCX_E_FAIL) == int(NET_CU_DOWNLOAD_LOST) &&
              int(VCX_DT_E_LOST) == int(NET_CU_DOWNLOAD_INCOMPLETE));

}  // namespace

CQivDownloadObj::CQivDownloadObj(std::shared_ptr<CDeviceObj> device)
    : device_(std::move(device)), part_size_(g_part_size.load()) {}

CQivDownloadObj::~CQivDownloadObj() { Stop(); }

void CQivDownloadObj::SetPartSize(uint64_t bytes) { g_part_size = bytes ? bytes : kPartSize; }

std::string CQivDownloadObj::PartName(const std::string& path, uint64_t n) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    std::string mark = "(" + std::to_string(n) + ")";
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + mark;
    return path.substr(0, dot) + mark + path.substr(dot);
}

std::string CQivDownloadObj::PercentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool CQivDownloadObj::StartDownloadRecord(const _NET_CU_DOWNLOAD_INFO& info) {
    return Begin(false, info.Channel, info.SavePath,
                 std::string(info.Entry.Property, strnlen(info.Entry.Property, 72)).c_str(),
                 info.Entry.Size, info.User, info.Callback);
}

bool CQivDownloadObj::StartDownloadRecordV2(const _NET_CU_DOWNLOAD_INFO_V2& info) {
    uint64_t size = uint64_t(info.Entry.SizeHigh) << 32 | info.Entry.SizeLow;
    return Begin(false, info.Channel, info.SavePath,
                 std::string(info.Entry.Property, strnlen(info.Entry.Property, 72)).c_str(), size,
                 info.User, info.Callback);
}

bool CQivDownloadObj::StartDownloadPicture(const _NET_CU_DOWNLOAD_PIC_INFO& info) {
    std::string property(info.Entry.Property, strnlen(info.Entry.Property, 72));
    if (info.Entry.PicType == 2) property += "/1";
    return Begin(true, info.Channel, info.SavePath, property.c_str(), info.Entry.Size, info.User,
                 info.Callback);
}

bool CQivDownloadObj::Begin(bool picture, uint32_t channel, const char* save_path,
                            const char* property, uint64_t size, void* user,
                            NET_CU_DOWNLOAD_CB cb) {
    std::string path(save_path, strnlen(save_path, 260));
    // The property comes from the device: encoded so it cannot change the URL around it.
    std::string url =
        device_->GetStreamUrl(channel, 0, picture ? 4 : 2, PercentEncode(property).c_str(), 0, 0);
    std::vector<Report> failed;
    {
        std::lock_guard<std::mutex> g(lock_);
        stopped_ = false;
        write_error_ = 0;
        picture_ = picture;
        save_path_ = path;
        user_ = user;
        cb_ = cb;
        expected_ = size;
        url_ = url;
        if (url.empty()) {
            ended_ = true;
            failed.push_back({NET_CU_DOWNLOAD_END, NET_CU_DOWNLOAD_UNREACHABLE});
        } else if (!OpenPart(path)) {
            // Nothing is asked of the device for a file that cannot be made.
            WriteFailed(picture ? 0 : NET_CU_DOWNLOAD_OPEN_FAILED, &failed);
        }
    }
    if (!failed.empty()) {
        Deliver(failed);
        return false;
    }
    vcx_data_cb rec{reinterpret_cast<void*>(uintptr_t(handle_)), OnEvent};
    vcx_down* d =
        vcx_net_down_open(url.c_str(), 5, picture ? VCX_DOWN_PICTURE : VCX_DOWN_RECORD, &rec);
    std::lock_guard<std::mutex> g(lock_);
    session_ = d;
    if (!d) DropPart();
    return d != nullptr;
}

bool CQivDownloadObj::SetDownloadSpeed(uint32_t speed) {
    if (speed > 8) return false;
    std::lock_guard<std::mutex> g(lock_);
    if (session_ && !picture_) vcx_net_down_ctl(session_, 3, int(speed));
    return true;
}

bool CQivDownloadObj::Pause() {
    std::lock_guard<std::mutex> g(lock_);
    if (session_ && !picture_) vcx_net_down_ctl(session_, 2, 0);
    return true;
}

bool CQivDownloadObj::Resume() { return true; }

void CQivDownloadObj::Stop() {
    vcx_down* d;
    {
        std::lock_guard<std::mutex> g(lock_);
        d = session_;
        session_ = nullptr;
        stopped_ = true;
    }
    // Waits for a running event of the session; none comes after it. Stopped from the
    // session's own event (the caller's callback), the close runs beside it: the session
    // is still in use until that event returns; so it does from any other callback, whose
    // thread that event's callback may be stopping meanwhile.
    if (d && t_in_event == this) {
        if (!netcu::threads().run([d] { vcx_net_down_close(d); }))
            NETCU_LOG(kError, "no thread to close the download");
    } else if (d) {
        netcu::threads().finish([d] { vcx_net_down_close(d); });
    }
    std::lock_guard<std::mutex> g(lock_);
    DropPart();
}

int CQivDownloadObj::OnEvent(void** user, vcx_conn_event* ev) {
    auto h = NET_CU_HANDLE(reinterpret_cast<uintptr_t>(*user));
    auto self = netcu::handles().find_as<CQivDownloadObj>(h, netcu::Kind::Download, true);
    if (!self) return 0;
    InEvent in_event(self.get());
    std::vector<Report> reports;
    {
        std::lock_guard<std::mutex> g(self->lock_);
        if (self->ended_) return 0;
        if (ev->id == 1) {
            if (ev->error == 0) {
                NETCU_LOG(kInfo, "open download ok");
                return 0;
            }
            // A refusal is reported with its status, for pictures too, never as a success.
            NETCU_LOG(kWarning, "open download failed, error: %d", ev->error);
            self->End(ev->error, &reports);
        } else if (self->picture_) {
            self->OnPictureEvent(ev, &reports);
        } else {
            self->OnRecordEvent(ev, &reports);
        }
    }
    self->Deliver(reports);
    return 0;
}

void CQivDownloadObj::Deliver(const std::vector<Report>& reports) {
    std::unique_lock<std::mutex> g(lock_);
    told_.tell(
        g, reports,
        [this](const Report& r) {
            return [cb = cb_, user = user_, r] { netcu::call_out(cb, r.code, r.value, user); };
        },
        [this] { return stopped_; });
}

bool CQivDownloadObj::OpenPart(const std::string& final_name) {
    part_ = base::PendingFile(final_name);
    part_written_ = false;
    part_bytes_ = 0;
    if (!part_.ok()) {
        write_error_ = part_.error();
        part_.discard();
        return false;
    }
    if (picture_) return true;
    // The record writer's file takes the temporary's place; the part's commit moves it.
    writer_ = new CRawDataToMP4;
    if (writer_->Open(part_.temporary().c_str(), "wb+") != 0) {
        write_error_ = writer_->Error();
        writer_->Release();
        writer_ = nullptr;
        part_.discard();
        return false;
    }
    return true;
}

int CQivDownloadObj::FinishPart() {
    bool ok = true;
    if (writer_) {
        ok = writer_->Close() == 0;
        if (!ok && !write_error_) write_error_ = writer_->Error();
        writer_->Release();
        writer_ = nullptr;
    } else if (!part_.ok()) {
        if (!write_error_) write_error_ = part_.error();
        part_.discard();
        return NET_CU_DOWNLOAD_WRITE_FAILED;  // no file was made: never a success
    }
    // An empty part is what the device did not send (the record writer keeps no file
    // without a picture; an empty picture is none); anything else is this computer's write.
    // A file of the same name (another download, another program) keeps its bytes: this one
    // takes the next free "_<n>" name.
    if (part_written_ && ok && part_.commit(base::OnTaken::number)) return 0;
    if (part_written_ && ok && !write_error_) write_error_ = part_.error();
    part_.discard();
    if (!part_written_) return NET_CU_DOWNLOAD_INCOMPLETE;
    NETCU_LOG(kError, "download: %s could not be completed", part_.path().c_str());
    return NET_CU_DOWNLOAD_WRITE_FAILED;
}

void CQivDownloadObj::End(int value, std::vector<Report>* out) {
    ended_ = true;
    if (value == 0) value = FinishPart();
    if (value != 0) DropPart();
    PushEnd(value, out);
}

void CQivDownloadObj::WriteFailed(int code, std::vector<Report>* out) {
    NETCU_LOG(kError, "download: %s cannot be written: %s", part_.path().c_str(),
              write_error_ ? strerror(write_error_) : "the file is refused");
    // The session runs on until Stop; what it still sends is dropped.
    ended_ = true;
    DropPart();
    if (code) out->push_back({code, 0});
    PushEnd(NET_CU_DOWNLOAD_WRITE_FAILED, out);
}

void CQivDownloadObj::PushEnd(int value, std::vector<Report>* out) {
    if (value == NET_CU_DOWNLOAD_WRITE_FAILED && write_error_)
        out->push_back({NET_CU_WRITE_FAILED, write_error_});
    out->push_back({NET_CU_DOWNLOAD_END, value});
}

void CQivDownloadObj::DropPart() {
    if (writer_) {
        writer_->Release();
        writer_ = nullptr;
    }
    part_.discard();
}

void CQivDownloadObj::Progress(std::vector<Report>* out) {
    // An unknown size (0) gives no percentage rather than a division by zero.
    int pct =
        expected_ ? int(std::min<double>(99, double(received_) * 100 / double(expected_))) : 0;
    out->push_back({NET_CU_DOWNLOAD_PROGRESS, pct});
}

void CQivDownloadObj::WriteFrame(_NET_DEV_MEDIA_FRAME* f, std::vector<Report>* out) {
    if (!writer_ || ended_) return;
    int written = writer_->WriteFrame(f, int(f->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN);
    if (written < 0) {
        write_error_ = writer_->Error();
        WriteFailed(0, out);
        return;
    }
    if (written > 0) part_written_ = true;
    received_ += f->length;
    part_bytes_ += f->length;
    Progress(out);
}

void CQivDownloadObj::OnRecordEvent(vcx_conn_event* ev, std::vector<Report>* out) {
    if (ev->id == 3) {
        NETCU_LOG(kWarning, "download closed");
        // Held frames are written before the file is completed.
        for (Rate* r : {&video_, &audio_}) {
            if (r->held.present) {
                r->held.header.data = r->held.payload.data();
                WriteFrame(&r->held.header, out);
                r->held = Held{};
            }
        }
        if (!ended_) End(ev->error, out);  // unless a write of the held frames failed
        return;
    }
    if (ev->id != 2 || !ev->data) return;
    auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
    if (part_bytes_ > part_size_ && f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I) {
        // The parts before stay: each is complete under its own name.
        if (FinishPart() != 0 || !OpenPart(PartName(save_path_, received_ / part_size_))) {
            WriteFailed(NET_CU_DOWNLOAD_PART_FAILED, out);
            return;
        }
    }
    bool video =
        f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I || f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_P;
    bool audio = f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    if (!video && !audio) return;
    Rate& r = video ? video_ : audio_;
    bool follows = f->frame_no == uint16_t(r.prev_no + 1) && r.prev_ts != 0;
    uint32_t diff = f->time_stamp - r.prev_ts;
    uint16_t rate = follows && diff > 0 && diff <= 1000 ? uint16_t(1000 / diff) : 0;
    r.prev_no = f->frame_no;
    r.prev_ts = f->time_stamp;
    if (r.rate == 0 && !r.held.present) {
        // The first frame waits for the second, which tells the rate.
        r.held.header = *f;
        r.held.payload.assign(f->data, f->data + f->length);
        r.held.present = true;
        return;
    }
    if (rate) r.rate = rate;
    if (r.held.present) {
        r.held.header.frame_rate = int16_t(r.rate);
        r.held.header.data = r.held.payload.data();
        WriteFrame(&r.held.header, out);
        r.held = Held{};
    }
    // Every frame is written, whether or not its rate could be told.
    f->frame_rate = int16_t(r.rate);
    WriteFrame(f, out);
}

void CQivDownloadObj::OnPictureEvent(vcx_conn_event* ev, std::vector<Report>* out) {
    if (ev->id == 3) {
        NETCU_LOG(kWarning, "download closed");
        End(ev->error, out);
        return;
    }
    if (ev->id != 2 || !ev->data || !part_.ok()) return;
    if (!part_.write(ev->data, ev->size)) {
        write_error_ = part_.error();
        WriteFailed(0, out);
        return;
    }
    if (ev->size) part_written_ = true;
    received_ += ev->size;
    Progress(out);
}
