/*
 * Adapts the SDK's push-style stream to the common frame queue. OpenStream starts the SDK stream
 * and registers a watch for its re-opens; from then on OnFrame looks the object up, has
 * ToMediaFrame check and translate the SDK header, and pushes the result to the base class.
 * CloseStream undoes both steps and can be repeated. The frame path and the watch share the
 * re-open count, which the watch raises and a picture clears.
 */
#include "VyrRTVideoStreamObj.h"

#include <cstring>

#include "Device/VyrDeviceObj.h"
#include "brisel.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

namespace {

// Never fails: an encoding not listed is passed on as H.264.
uint16_t codec_of(uint32_t encode) {
    switch (encode) {
        case ZOLT_ENC_H264:
            return NET_DEV_MEDIA_CODEC_H264;
        case ZOLT_ENC_H265:
            return NET_DEV_MEDIA_CODEC_H265;
        case ZOLT_ENC_MJPEG:
            return NET_DEV_MEDIA_CODEC_VIDEO_OTHER;
        case ZOLT_ENC_G711A:
            return NET_DEV_MEDIA_CODEC_G711A;
        case ZOLT_ENC_G711U:
            return NET_DEV_MEDIA_CODEC_G711U;
        default:
            return NET_DEV_MEDIA_CODEC_H264;
    }
}

}  // namespace

CVyrRTVideoStreamObj::CVyrRTVideoStreamObj(std::shared_ptr<CVyrDeviceObj> device)
    : CRTVideoStreamObjBase(device), vyr_(std::move(device)) {}

// The override must be called here, because a virtual call from the base destructor would no
// longer reach it. After an earlier close the id is 0 and nothing happens.
CVyrRTVideoStreamObj::~CVyrRTVideoStreamObj() { CloseStream(); }

std::string CVyrRTVideoStreamObj::GetStreamUrl() {
    // The SDK opens the stream by log-in and channel; only a non-empty text matters here.
    return "vyr device no need to get real time video url";
}

bool CVyrRTVideoStreamObj::OpenStream(const std::string&) {
    const int login = vyr_->LoginId();
    // Cleared before the open, since frames come on the SDK's thread: clearing it afterwards could
    // undo the mark of a key frame already received and send a second header.
    header_sent_ = false;
    int id = 0;
    int r = ZoltStreamOpen(login, int(info_.channel), info_.stream_type ? 1 : 0, 0,
                           &CVyrRTVideoStreamObj::OnFrame,
                           reinterpret_cast<void*>(uintptr_t(Handle())), &id);
    if (r <= 0 || id <= 0) {
        NETCU_LOG(kError, "ZoltStreamOpen return null (%d)", r);
        return false;
    }
    stream_id_ = id;
    // The SDK opens the stream again by itself when it fails for want of media; the caller
    // hears of each, as of the own-protocol streams' re-opens.
    const NET_CU_HANDLE self = Handle();
    // The lambda keeps the handle, not this, so a late event cannot touch a destroyed object.
    vyr_->WatchStream(id, [self] {
        auto base =
            netcu::handles().find_as<CRTVideoStreamObjBase>(self, netcu::Kind::Stream, true);
        if (!base) return;
        auto* st = static_cast<CVyrRTVideoStreamObj*>(base.get());
        // Counts up from 1 until OnFrame gets a picture.
        st->Report(NET_CU_STREAM_NO_MEDIA, ++st->reopens_);
    });
    return true;
}

void CVyrRTVideoStreamObj::CloseStream() {
    if (const int id = stream_id_) {
        vyr_->UnwatchStream(id);
        netcu::threads().finish([id] { ZoltStreamClose(id); });
    }
    stream_id_ = 0;
}

bool CVyrRTVideoStreamObj::ToMediaFrame(const void* frame, int len, _NET_DEV_MEDIA_FRAME* out) {
    ZOLT_FRAME h;
    if (!frame || len < int(sizeof h)) return false;
    memcpy(&h, frame, sizeof h);
    // Frames name no stream here: the lines of every Vyr stream, playback and talk share a
    // limit.
    static base::LogLimit frame_log;
    // The length check above keeps this subtraction from wrapping: with len 1032 and a 32-byte
    // header, data_len may be at most 1000.
    if (h.tag != ZOLT_FRAME_TAG || h.data_len > uint32_t(len) - sizeof h) {
        NETCU_LOG_LIMITED(&frame_log, kError, "malformed Vyr frame: %d bytes", len);
        return false;
    }
    *out = _NET_DEV_MEDIA_FRAME{};
    switch (h.frame_type) {
        case ZOLT_FRAME_I:
            out->frame_type = NET_DEV_MEDIA_FRAME_TYPE_I;
            break;
        case ZOLT_FRAME_P:
            out->frame_type = NET_DEV_MEDIA_FRAME_TYPE_P;
            break;
        case ZOLT_FRAME_AUDIO:
            out->frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
            break;
        case ZOLT_FRAME_SKIP:
            return false;
        case ZOLT_FRAME_GENERIC:
            NETCU_LOG_LIMITED(&frame_log, kInfo, "vx_generic_frame");
            return false;
        case ZOLT_FRAME_END:
            NETCU_LOG_LIMITED(&frame_log, kInfo, "vx_end_frame");
            return false;
        default:
            NETCU_LOG_LIMITED(&frame_log, kError, "unknown frame type = %u",
                              unsigned(h.frame_type));
            return false;
    }
    out->frame_no = uint16_t(h.frame_no);
    out->codec = codec_of(h.encode);
    // Milliseconds cut to 32 bits: 5 s and 250000 us give 5250, while 4294968 s wraps to 704.
    out->time_stamp = uint32_t(uint64_t(h.time_sec) * 1000 + int64_t(h.time_usec) / 1000);
    if (out->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO) {
        // Sample rate in kHz, 16 bits, one channel.
        out->width = uint16_t((h.width & 0xFF) | (16 << 8));
        out->height = 1;
    } else {
        out->width = h.width;
        out->height = h.height;
    }
    out->length = h.data_len;
    out->data = static_cast<uint8_t*>(const_cast<void*>(frame)) + sizeof h;
    return true;
}

int CVyrRTVideoStreamObj::OnFrame(int, void* frame, int len, void* user) {
    auto base = netcu::handles().find_as<CRTVideoStreamObjBase>(NET_CU_HANDLE(uintptr_t(user)),
                                                                netcu::Kind::Stream, true);
    if (!base) return 0;
    auto* st = static_cast<CVyrRTVideoStreamObj*>(base.get());
    _NET_DEV_MEDIA_FRAME f;
    if (!ToMediaFrame(frame, len, &f)) return 0;
    if (f.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO) st->reopens_.store(0);
    // The type is tested first, so a P frame ahead of the first key frame does not use up the
    // flag.
    if (f.frame_type == NET_DEV_MEDIA_FRAME_TYPE_I && !st->header_sent_.exchange(true))
        st->ResetStreamHeader(nullptr, 0);
    st->PushFrame(&f);
    return 0;
}
