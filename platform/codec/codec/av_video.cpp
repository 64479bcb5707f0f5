/*
 * Decodes compressed video packets with libavcodec and hands each picture to a callback as planar
 * YUV 4:2:0, or as a VA-API surface if the caller asks to keep those. decode() copies the input
 * into a reusable buffer, sends it, then drains the finished frames through deliver(), which
 * downloads and converts them where needed. The latest frame stays referenced between calls, so
 * hold_picture() can extend its life without copying pixels. open() must succeed before decode(),
 * and close() returns the object to its unopened state.
 */
#include "codec/av_video.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace codec {

namespace {

AVCodecID codec_id(VideoKind k) {
    switch (k) {
        case VideoKind::H264:
            return AV_CODEC_ID_H264;
        case VideoKind::H265:
            return AV_CODEC_ID_HEVC;
        case VideoKind::MJPEG:
            return AV_CODEC_ID_MJPEG;
    }
    return AV_CODEC_ID_NONE;
}

// The offered list ends with AV_PIX_FMT_NONE. Without a VA-API entry the choice goes back to
// libavcodec's default, so the stream can still decode in software.
AVPixelFormat pick_vaapi(AVCodecContext* ctx, const AVPixelFormat* offered) {
    for (const AVPixelFormat* p = offered; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_VAAPI) return *p;
    av_log(ctx, AV_LOG_INFO, "acceleration not available\n");
    return avcodec_default_get_format(ctx, offered);
}

// Both formats share one three-plane layout and differ in value range, so to_yuv420 passes either
// through without conversion.
bool is_yuv420(int fmt) { return fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P; }

}  // namespace

AvVideoDecoder::~AvVideoDecoder() { close(); }

// Closes a decoder already open, so it can be called again for another stream. Returns 0 or more
// on success, or a negative AVERROR with everything allocated so far released.
int AvVideoDecoder::open(VideoKind kind, bool try_hardware, int threads) {
    close();
    const AVCodec* dec = avcodec_find_decoder(codec_id(kind));
    if (!dec) return AVERROR_DECODER_NOT_FOUND;
    ctx_ = avcodec_alloc_context3(dec);
    frame_ = av_frame_alloc();
    sw_frame_ = av_frame_alloc();
    last_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !sw_frame_ || !last_ || !packet_) {
        close();
        return AVERROR(ENOMEM);
    }
    ctx_->thread_count = threads;
    ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (try_hardware && kind == VideoKind::H264) {
        if (av_hwdevice_ctx_create(&hw_device_, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) == 0) {
            // The context owns this second reference; hw_device_ keeps the first until close().
            ctx_->hw_device_ctx = av_buffer_ref(hw_device_);
            ctx_->get_format = pick_vaapi;
        } else {
            av_log(nullptr, AV_LOG_WARNING, "no VA-API device, decoding in software\n");
        }
    }
    int r = avcodec_open2(ctx_, dec, nullptr);
    if (r < 0) close();
    return r;
}

// Also runs on a partly opened or already closed object: the free calls accept null and, apart
// from sws_freeContext, reset the pointer themselves. The three conversion planes are a single
// allocation, so freeing conv_[0] frees them all.
void AvVideoDecoder::close() {
    avcodec_free_context(&ctx_);
    av_frame_free(&frame_);
    av_frame_free(&sw_frame_);
    av_frame_free(&last_);
    av_packet_free(&packet_);
    av_buffer_unref(&packet_data_);
    delivered_ = nullptr;
    av_buffer_unref(&hw_device_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    av_freep(&conv_[0]);
    conv_w_ = conv_h_ = 0;
    conv_fmt_ = -1;
}

int AvVideoDecoder::to_yuv420(AVFrame* f, YuvPicture* out) {
    out->width = f->width;
    out->height = f->height;
    if (is_yuv420(f->format)) {
        for (int i = 0; i < 3; ++i) {
            out->planes[i] = f->data[i];
            out->strides[i] = f->linesize[i];
        }
        return 0;
    }
    // The scaler and its target image are kept while size and format stay the same, and rebuilt
    // when one of them changes.
    if (f->width != conv_w_ || f->height != conv_h_ || f->format != conv_fmt_) {
        av_freep(&conv_[0]);
        sws_freeContext(sws_);
        sws_ = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws_ ||
            av_image_alloc(conv_, conv_strides_, f->width, f->height, AV_PIX_FMT_YUV420P, 32) < 0) {
            // Forgetting the size makes the next frame retry the setup instead of matching a
            // half-built one.
            conv_w_ = conv_h_ = 0;
            conv_fmt_ = -1;
            return AVERROR(ENOMEM);
        }
        conv_w_ = f->width;
        conv_h_ = f->height;
        conv_fmt_ = f->format;
    }
    sws_scale(sws_, f->data, f->linesize, 0, f->height, conv_, conv_strides_);
    for (int i = 0; i < 3; ++i) {
        out->planes[i] = conv_[i];
        out->strides[i] = conv_strides_[i];
    }
    return 0;
}

int AvVideoDecoder::deliver(AVFrame* f, const PictureFn& on_picture, bool keep_surfaces) {
    delivered_ = nullptr;
    YuvPicture pic;
    // Read before f may be switched to sw_frame_, since the transfer copies picture data and not
    // timestamps.
    pic.pts = f->pts == AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (f->format == AV_PIX_FMT_VAAPI) {
        if (keep_surfaces) {
            pic.hardware = true;
            // For VA-API frames data[3] carries the surface id, not a pointer to pixels.
            pic.planes[0] = f->data[3];
            pic.width = f->width;
            pic.height = f->height;
            on_picture(pic);
            return 0;
        }
        av_frame_unref(sw_frame_);
        int r = av_hwframe_transfer_data(sw_frame_, f, 0);
        if (r < 0) return r;
        f = sw_frame_;
    }
    int r = to_yuv420(f, &pic);
    if (r < 0) return r;
    // Set only if the planes point into the frame itself. Converted pictures lie in conv_, which
    // the next conversion overwrites, so no frame reference could preserve them.
    if (pic.planes[0] == f->data[0] && f->buf[0]) delivered_ = f;
    on_picture(pic);
    return 0;
}

// Gives a new reference to the frame last delivered, which keeps its planes alive after later
// decodes or close(). Null when nothing was delivered, the picture was converted or left as a
// hardware surface, or the clone failed.
std::shared_ptr<const void> AvVideoDecoder::hold_picture() const {
    if (!delivered_) return nullptr;
    AVFrame* ref = av_frame_clone(delivered_);
    if (!ref) return nullptr;
    return std::shared_ptr<const void>(ref, [](const void* p) {
        AVFrame* f = static_cast<AVFrame*>(const_cast<void*>(p));
        av_frame_free(&f);
    });
}

// Returns the number of pictures delivered, which may be 0 while the decoder needs more input, or
// a negative AVERROR. An error can follow pictures already passed to the callback.
int AvVideoDecoder::decode(const uint8_t* data, size_t length, int64_t pts,
                           const PictureFn& on_picture, bool keep_surfaces) {
    if (!ctx_) return AVERROR(EINVAL);
    if (!data || length == 0 || length > size_t(INT32_MAX)) return AVERROR_INVALIDDATA;
    av_packet_unref(packet_);
    // The caller's bytes go into a buffer of ours that libavcodec references
    // instead of copying into one it allocates and frees per packet; the
    // buffer is used again once libavcodec let go of it.
    const size_t need = length + AV_INPUT_BUFFER_PADDING_SIZE;
    // Writable means ours is the sole reference; otherwise libavcodec may still be reading the
    // earlier packet.
    if (!packet_data_ || !av_buffer_is_writable(packet_data_) ||
        size_t(packet_data_->size) < need) {
        // With no buffer yet, a need of 1000 bytes allocates 1500. A buffer that is large enough
        // but still referenced is replaced by one of equal size.
        const size_t have = packet_data_ ? size_t(packet_data_->size) : 0;
        av_buffer_unref(&packet_data_);
        // Grown with some room, so that a stream's larger pictures settle it.
        const size_t size = need <= have ? have : need + need / 2;
        packet_data_ = av_buffer_alloc(size);
        if (!packet_data_) return AVERROR(ENOMEM);
    }
    std::memcpy(packet_data_->data, data, length);
    // Bitstream readers may read past the end of the data, so the padding must exist and be zero.
    std::memset(packet_data_->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->buf = av_buffer_ref(packet_data_);
    if (!packet_->buf) return AVERROR(ENOMEM);
    packet_->data = packet_data_->data;
    packet_->size = int(length);
    packet_->pts = pts;
    int r = avcodec_send_packet(ctx_, packet_);
    av_packet_unref(packet_);
    if (r < 0 && r != AVERROR(EAGAIN)) return r;
    int pictures = 0;
    for (;;) {
        int g = avcodec_receive_frame(ctx_, frame_);
        if (g == AVERROR(EAGAIN) || g == AVERROR_EOF) break;
        if (g < 0) return g;
        // The latest picture stays referenced so its planes outlive this call.
        av_frame_unref(last_);
        av_frame_move_ref(last_, frame_);
        int d = deliver(last_, on_picture, keep_surfaces);
        if (d < 0) return d;
        ++pictures;
    }
    return pictures;
}

}  // namespace codec
