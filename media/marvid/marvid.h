// The FFmpeg decoder channels: H.264, H.265 and MJPEG frames in, planar
// YUV 4:2:0 pictures out through the caller's picture routine.
#pragma once

#include <cstdint>
#include <memory>

#define MARVID_API extern "C" __attribute__((visibility("default")))

using BYTE = uint8_t;

// Decoder kinds of ST_FF_VIDEO_FRAME.
enum { FF_DECODER_H264 = 0, FF_DECODER_H265 = 1, FF_DECODER_MJPEG = 2 };

// Output modes: 2 packed RGB (not supported, no picture), 3 planar YUV in
// memory, 4 hardware pictures handed as the surface itself.
enum { FF_OUTPUT_RGB = 2, FF_OUTPUT_YUV = 3, FF_OUTPUT_SURFACE = 4 };

struct ST_FF_VIDEO_FRAME {
    uint16_t frame_no;
    uint16_t decoder;     // FF_DECODER_*
    uint32_t frame_type;  // as in the media frame header
    uint64_t time_stamp;  // microseconds
    uint32_t width;
    uint32_t height;
    uint32_t length;
    const uint8_t* data;
};
static_assert(sizeof(ST_FF_VIDEO_FRAME) == 32 + sizeof(void*));

struct ST_FF_PICTURE_INFO {
    uint16_t frame_no;
    int32_t mode;
    uint64_t time_stamp;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(ST_FF_PICTURE_INFO) == 24);

// Runs on the thread that called the input export, during that call. Planes
// are valid only during the call. The result is not read.
typedef int (*FFPictureCB)(void* handle, ST_FF_PICTURE_INFO* info, BYTE* planes[3], int strides[3],
                           void* user);
// Packed pictures are not produced; the routine is kept for callers that pass one.
typedef int (*FFPackedPictureCB)(void* handle, ST_FF_PICTURE_INFO* info, BYTE* rgb, int length,
                                 void* user);

MARVID_API int FFInit();
MARVID_API void FFUninit();
MARVID_API void* FFOpenChannel(int mode, FFPackedPictureCB routine, void* user);
MARVID_API void* FFOpenChannelEx(int mode, FFPictureCB routine, void* user);
// `device`: a hardware decoding device token; any non-null value asks for
// hardware decoding of H.264, which falls back to software when the machine
// has no device.
MARVID_API void* FFOpenChannelEx2(void* device, int mode, FFPictureCB routine, void* user);
// 0, or -1 on a decoding error (also for a null channel or record).
MARVID_API int FFInputDataEx(void* channel, const ST_FF_VIDEO_FRAME* frame);
MARVID_API int FFInputData(void* channel, int frame_type, const void* data, int length,
                           uint32_t time_low, uint32_t time_high);
MARVID_API void FFFlushBuffer(void* channel);
MARVID_API void FFCloseChannel(void* channel);

namespace base {
class LogSink;
}
namespace marvid {
// Where the library's lines go (FFInit's "INIT OK.", decode errors); nullptr
// restores the default, which drops them. Never the standard streams.
__attribute__((visibility("default"))) void set_log_sink(std::shared_ptr<base::LogSink> sink);
}  // namespace marvid
