#include "record_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "mp4/mp4_mux.h"

namespace {

int video_codec(uint16_t codec) {
    switch (codec) {
        case NET_DEV_MEDIA_CODEC_H264:
            return VLCMP4_CODEC_H264;
        case NET_DEV_MEDIA_CODEC_H265:
            return VLCMP4_CODEC_H265;
        default:
            return 0;  // no MP4 track kind for the other video codecs
    }
}

int audio_codec(uint16_t codec) {
    switch (codec) {
        case NET_DEV_MEDIA_CODEC_G711A:
            return VLCMP4_CODEC_G711A;
        case NET_DEV_MEDIA_CODEC_G711U:
            return VLCMP4_CODEC_G711U;
        case NET_DEV_MEDIA_CODEC_AAC:
            return VLCMP4_CODEC_AAC;
        default:
            return 0;
    }
}

bool has_payload(const _NET_DEV_MEDIA_FRAME* f, int total_length) {
    return f && f->data && f->length > 0 &&
           uint64_t(f->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN <= uint64_t(unsigned(total_length));
}

}  // namespace

CRawDataToMP4::~CRawDataToMP4() { Close(); }

int CRawDataToMP4::Open(const char* path, const char*) {
    if (mux_) Close();
    error_ = 0;
    mux_ = vlcmp4_mux_open(path);
    if (!mux_) {
        error_ = errno ? errno : EIO;
        return -1;
    }
    video_pending_ = 1;
    return 0;
}

int CRawDataToMP4::WriteHeader(const void*, int) { return 0; }

int CRawDataToMP4::Emit(const uint8_t* data, uint32_t length, int kind, uint32_t time_ms) {
    // Frames are written with their time stamps: the file keeps the stream's real spacing
    // (15 or 30 fps streams, B-frames) whatever rate the frames declare, and audio stays
    // in step with video where packets were lost.
    int rc = vlcmp4_mux_write_timed(mux_, data, int(length), kind, time_ms);
    // The file is lost, or the multiplexer would refuse the frame: stop the recording.
    if (rc == VLCMP4_ERR_LOST && error_ == 0) error_ = vlcmp4_mux_error(mux_);
    if (rc == VLCMP4_ERR_LOST || rc == VLCMP4_ERR_ENDED) return -1;
    return rc == VLCMP4_OK ? int(length) : 0;
}

int CRawDataToMP4::WriteAudio(_NET_DEV_MEDIA_FRAME* f) {
    if (audio_pending_) {
        int codec = audio_codec(f->codec);
        if (!codec) return 0;
        const int channels = media_frame_audio_channels(*f) ? media_frame_audio_channels(*f) : 1;
        int rate = f->frame_rate;
        // A frame rate the device left out comes from the block length; so does one that
        // misses the frame's own sample rate by more than a block (a stream's first frames
        // carry a default before their rate is known: 50 for 128 ms blocks was 51200 Hz).
        // A G.711 block holds a byte per sample and channel.
        const int64_t hz = int64_t(media_frame_audio_rate_khz(*f)) * 1000;
        const int64_t samples = std::max<int64_t>(f->length / channels, 1);
        if (rate == 0 || (hz > 0 && std::llabs(int64_t(rate) * samples - hz) > samples))
            rate = int(hz / samples);
        VLCMP4_AUDIO_TRACK t{codec, channels, media_frame_audio_bits(*f), rate, int32_t(f->length)};
        if (vlcmp4_mux_add_audio(mux_, &t) != 0) return 0;
        audio_pending_ = 0;
    }
    return Emit(f->data, f->length, VLCMP4_KIND_AUDIO, f->time_stamp);
}

// Held while no key frame came. Before any video frame, reaching the limits makes the
// stream audio only; after one (a stream that begins between key frames), the oldest go.
void CRawDataToMP4::HoldAudio(const _NET_DEV_MEDIA_FRAME* f) {
    if (!audio_codec(f->codec)) return;
    held_audio_.push_back({*f, std::vector<uint8_t>(f->data, f->data + f->length)});
    held_bytes_ += f->length;
    auto full = [&] {
        const uint32_t span = f->time_stamp - held_audio_.front().header.time_stamp;
        return held_audio_.size() > kAudioHeldMax || held_bytes_ > kAudioHeldBytes ||
               int32_t(span) > kAudioOnlyAfterMs;
    };
    if (!seen_video_) {
        if (full()) FlushHeldAudio();
        return;
    }
    while (!held_audio_.empty() && full()) {
        held_bytes_ -= held_audio_.front().payload.size();
        held_audio_.pop_front();
    }
}

// The held audio on the key frame's clock, after the key frame: the multiplexer leaves out
// what lies before the picture. Audio on another clock cannot be placed against it.
int CRawDataToMP4::WriteHeldAudio(uint32_t key_ms) {
    auto held = std::move(held_audio_);
    held_audio_.clear();
    held_bytes_ = 0;
    for (auto& h : held) {
        const int32_t lead = int32_t(h.header.time_stamp - key_ms);
        if (lead < -VLCMP4_CLOCK_BACK_MS || lead > VLCMP4_CLOCK_AHEAD_MS) continue;
        h.header.data = h.payload.data();
        if (WriteAudio(&h.header) < 0) return -1;
    }
    return 0;
}

void CRawDataToMP4::FlushHeldAudio() {
    audio_only_ = true;
    video_pending_ = 0;
    auto held = std::move(held_audio_);
    held_audio_.clear();
    held_bytes_ = 0;
    for (auto& h : held) {
        h.header.data = h.payload.data();
        WriteAudio(&h.header);
    }
}

int CRawDataToMP4::WriteFrame(_NET_DEV_MEDIA_FRAME* f, int total_length) {
    if (!mux_ || !has_payload(f, total_length)) return 0;
    bool audio = f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    if (!audio) seen_video_ = true;
    if (video_pending_) {
        if (audio) {
            HoldAudio(f);
            return 0;
        }
        if (f->frame_type != NET_DEV_MEDIA_FRAME_TYPE_I) return 0;
        int codec = video_codec(f->codec);
        if (!codec) return 0;
        VLCMP4_VIDEO_TRACK t{codec,         f->width,           f->height,
                             f->frame_rate, int32_t(f->length), f->data};
        if (vlcmp4_mux_add_video(mux_, &t) != 0) return 0;
        video_pending_ = 0;
        start_.start(f->time_stamp);
        const int n = Emit(f->data, f->length, VLCMP4_KIND_KEY, f->time_stamp);
        if (n < 0 || WriteHeldAudio(f->time_stamp) < 0) return -1;
        return n;
    }
    switch (f->frame_type) {
        case NET_DEV_MEDIA_FRAME_TYPE_I:
            start_.leading = false;
            return audio_only_ ? 0 : Emit(f->data, f->length, VLCMP4_KIND_KEY, f->time_stamp);
        case NET_DEV_MEDIA_FRAME_TYPE_P:
            // An open GOP's leading pictures refer to pictures the file does not have.
            if (start_.leads(f->time_stamp)) return 0;
            return audio_only_ ? 0 : Emit(f->data, f->length, VLCMP4_KIND_VIDEO, f->time_stamp);
        case NET_DEV_MEDIA_FRAME_TYPE_AUDIO:
            return WriteAudio(f);
        default:
            return 0;
    }
}

int CRawDataToMP4::Close() {
    int rc = RECORD_CLOSED;
    if (mux_) {
        if (video_pending_ && !seen_video_ && !held_audio_.empty()) FlushHeldAudio();
        errno = 0;
        const int closed = vlcmp4_mux_close(mux_);
        if (closed == VLCMP4_ERR_REFUSED && error_ == 0) error_ = errno ? errno : EIO;
        rc = closed == VLCMP4_OK          ? RECORD_CLOSED
             : closed == VLCMP4_ERR_EMPTY ? RECORD_NO_FILE
                                          : RECORD_INCOMPLETE;
        mux_ = nullptr;
    }
    held_audio_.clear();
    held_bytes_ = 0;
    video_pending_ = 0;
    audio_pending_ = 1;
    audio_only_ = false;
    seen_video_ = false;
    start_ = {};
    return rc;
}

void CRawDataToMP4::Release() { delete this; }
