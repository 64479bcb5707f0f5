// A libavcodec video decoder that hands out every picture as planar YUV 4:2:0,
// the one picture form the player stack knows. Pictures in another layout
// (4:2:2 JPEG, 10-bit) are converted once into a buffer owned by the decoder.
//
// One decoder is used by one thread at a time. A picture's planes stay valid
// until the next decode() or close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVBufferRef;
struct SwsContext;

namespace codec {

enum class VideoKind { H264, H265, MJPEG };

struct YuvPicture {
    uint8_t* planes[3] = {};  // Y, U, V; for a hardware picture plane 0 is the surface
    int strides[3] = {};      // luma, chroma, chroma; all 0 for a hardware picture
    int width = 0;
    int height = 0;
    int64_t pts = 0;
    bool hardware = false;
};

// Decoding threads per stream. One thread per stream keeps live latency at one
// picture and lets many panes share a machine; frame threading would delay
// every picture by a frame per thread.
inline constexpr int kDecodeThreads = 1;

class AvVideoDecoder {
public:
    using PictureFn = std::function<void(const YuvPicture&)>;

    AvVideoDecoder() = default;
    ~AvVideoDecoder();
    AvVideoDecoder(const AvVideoDecoder&) = delete;
    AvVideoDecoder& operator=(const AvVideoDecoder&) = delete;

    // 0, or a negative code when the decoder is missing or does not open.
    // `try_hardware`: decode on a VA-API device when one exists; software
    // otherwise (the fallback is silent apart from one log line).
    int open(VideoKind kind, bool try_hardware = false, int threads = kDecodeThreads);
    void close();
    bool is_open() const { return ctx_ != nullptr; }
    bool hardware() const { return hw_device_ != nullptr; }

    // Decodes one access unit; `on_picture` runs for each picture that comes
    // out, on this thread. Hardware pictures are copied to memory unless
    // `keep_surfaces` is set, in which case they are handed as the surface.
    // Returns the number of pictures, or a negative code when the decoder
    // refuses the data.
    int decode(const uint8_t* data, size_t length, int64_t pts, const PictureFn& on_picture,
               bool keep_surfaces = false);

    // A reference on the memory of the picture delivered last: while it is
    // held, the planes stay valid and unchanged whatever the decoder does
    // next (libavcodec's buffers are reference-counted; its pool allocates
    // another buffer rather than reuse a referenced one). Null when the
    // picture lives in memory the decoder reuses (a converted picture) or is
    // a hardware surface: the caller copies then.
    std::shared_ptr<const void> hold_picture() const;

private:
    int deliver(AVFrame* f, const PictureFn& on_picture, bool keep_surfaces);
    int to_yuv420(AVFrame* f, YuvPicture* out);

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVFrame* sw_frame_ = nullptr;
    AVFrame* last_ = nullptr;
    AVFrame* delivered_ = nullptr;  // the frame whose planes went out last, or null
    AVPacket* packet_ = nullptr;
    // The packets' bytes, reused while libavcodec holds no reference to them
    // (a packet it does not own would be copied into a new buffer each time).
    AVBufferRef* packet_data_ = nullptr;
    AVBufferRef* hw_device_ = nullptr;
    SwsContext* sws_ = nullptr;
    uint8_t* conv_[4] = {};
    int conv_strides_[4] = {};
    int conv_w_ = 0, conv_h_ = 0, conv_fmt_ = -1;
};

}  // namespace codec
