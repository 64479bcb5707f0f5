/*
 * Feeds compressed frames to a decoder and hands each decoded planar picture to a callback during
 * the input call. Opening a channel just stores the mode, device, callbacks and user pointer; the
 * first accepted frame opens the decoder. FFInputData wraps its loose arguments in a frame record
 * and goes through FFInputDataEx, so both share one path. Failures are logged through one
 * process-wide outlet and come back as -1.
 */
#include "marvid.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "base/log_sink.h"
#include "codec/av_video.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The library's lines go to the host's sink, by default nowhere: never to the
// standard streams of the program that loads it.
base::DiscardSink g_drop_sink;
// Defined after g_drop_sink, whose address it takes: objects of one source file are destroyed in
// reverse order, so the sink outlives the outlet.
base::LogOutlet g_outlet(&g_drop_sink);

__attribute__((format(printf, 2, 3))) void marvid_log(const char* function, const char* format,
                                                      ...) {
    va_list args;
    va_start(args, format);
    g_outlet.Printf(0, function, "marvid", 0, format, args);
    va_end(args);
}

struct ST_FF_CHANNEL {
    codec::AvVideoDecoder decoder;
    bool started = false;
    int mode = 0;
    void* device = nullptr;
    void* user = nullptr;
    // Never called: a packed routine without a planar one just causes a log line per picture.
    FFPackedPictureCB packed = nullptr;
    FFPictureCB planar = nullptr;
};

ST_FF_CHANNEL* open_channel(void* device, int mode, FFPackedPictureCB packed, FFPictureCB planar,
                            void* user) {
    auto* c = new (std::nothrow) ST_FF_CHANNEL;
    if (!c) return nullptr;
    c->device = device;
    c->mode = mode;
    c->packed = packed;
    c->planar = planar;
    c->user = user;
    return c;
}

// The decoder is found with the first frame; its kind stays for the channel's life.
int start(ST_FF_CHANNEL* c, int kind) {
    codec::VideoKind k;
    switch (kind) {
        case FF_DECODER_H264:
            k = codec::VideoKind::H264;
            break;
        case FF_DECODER_H265:
            k = codec::VideoKind::H265;
            break;
        case FF_DECODER_MJPEG:
            k = codec::VideoKind::MJPEG;
            break;
        default:
            marvid_log("FFInputDataEx", "FFMPEG decode err: uEncodeType:%d", kind);
            return -1;
    }
    if (c->decoder.open(k, c->device != nullptr) < 0) {
        marvid_log("FFInputDataEx", "%s",
                   kind == FF_DECODER_H264 ? "FFMPEG decode err: not find CODEC_ID_H264"
                                           : "FFMPEG decode err: not find AV_CODEC_ID_HEVC");
        return -1;
    }
    // Set after a successful open alone, so a failed first frame leaves the channel unstarted and
    // the next frame tries again with its own kind.
    c->started = true;
    return 0;
}

}  // namespace

// FFmpeg's log level belongs to the process: a library loaded into a host (this one is
// started when the player library loads, also inside the device network library) leaves it
// as the host set it.
MARVID_API int FFInit() {
    marvid_log("FFInit", "INIT OK.");
    return 0;
}

void marvid::set_log_sink(std::shared_ptr<base::LogSink> sink) {
    g_outlet.Install(std::move(sink));
}

MARVID_API void FFUninit() {}

MARVID_API void* FFOpenChannel(int mode, FFPackedPictureCB routine, void* user) {
    return open_channel(nullptr, mode, routine, nullptr, user);
}

MARVID_API void* FFOpenChannelEx(int mode, FFPictureCB routine, void* user) {
    return open_channel(nullptr, mode, nullptr, routine, user);
}

MARVID_API void* FFOpenChannelEx2(void* device, int mode, FFPictureCB routine, void* user) {
    return open_channel(device, mode, nullptr, routine, user);
}

MARVID_API int FFInputDataEx(void* channel, const ST_FF_VIDEO_FRAME* f) {
    auto* c = static_cast<ST_FF_CHANNEL*>(channel);
    if (!c || !f) return -1;
    // Once started, the kind in later frames is ignored.
    if (!c->started && start(c, f->decoder) < 0) return -1;
    // The size stays 0 until a picture arrives; number and time are those of the input frame.
    ST_FF_PICTURE_INFO info{f->frame_no, c->mode, f->time_stamp, 0, 0};
    int r = c->decoder.decode(
        f->data, f->length, int64_t(f->time_stamp),
        [&](const codec::YuvPicture& p) {
            info.width = p.width;
            info.height = p.height;
            if (!c->planar) {
                if (c->packed) marvid_log("FFInputData", "FFMPEG decode not support rgb out!!!");
                return;
            }
            BYTE* planes[3] = {p.planes[0], p.planes[1], p.planes[2]};
            int strides[3] = {p.strides[0], p.strides[1], p.strides[2]};
            c->planar(c, &info, planes, strides, c->user);
        },
        c->mode == FF_OUTPUT_SURFACE);
    if (r < 0) {
        marvid_log("FFInputDataEx", "FFMPEG decode faild: bytesDecoded:%d", r);
        return -1;
    }
    return 0;
}

MARVID_API int FFInputData(void* channel, int frame_type, const void* data, int length,
                           uint32_t time_low, uint32_t time_high) {
    // Checked before the unsigned cast, which would turn -1 into 4294967295 bytes.
    if (length < 0) return -1;
    // This entry is H.264 only. The time halves join into 64 bits: high 1 and low 40000 give
    // 4295007296.
    ST_FF_VIDEO_FRAME f{0,
                        FF_DECODER_H264,
                        uint32_t(frame_type),
                        uint64_t(time_high) << 32 | time_low,
                        0,
                        0,
                        uint32_t(length),
                        static_cast<const uint8_t*>(data)};
    return FFInputDataEx(channel, &f);
}

MARVID_API void FFFlushBuffer(void*) {}

// Null is allowed, as delete ignores it. A picture callback must not close its own channel,
// because decode is still running on it.
MARVID_API void FFCloseChannel(void* channel) { delete static_cast<ST_FF_CHANNEL*>(channel); }
