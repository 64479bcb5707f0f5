// The chip vendor's H.264, MJPEG and H.265 decoder calls as the player library
// makes them, over libavcodec. Records keep the vendor's field order; every
// picture is planar YUV 4:2:0 and stays valid until the next call on the same
// handle or its destruction.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {

// Hi264DecCreate: eight words.
struct HI264_DEC_CREATE {
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t width_mbs;   // (width + 15) / 16
    uint32_t height_mbs;  // (height + 15) / 16
    uint32_t buffers;
    uint32_t work_mode;
    uint32_t reserved6;
    uint32_t reserved7;
};
static_assert(sizeof(HI264_DEC_CREATE) == 32);

struct HI264_DEC_OUTPUT {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint32_t width;
    uint32_t height;
    uint32_t luma_stride;
    uint32_t chroma_stride;
    uint32_t reserved7;
    uint32_t reserved8;
    uint32_t reserved9;
    uint32_t crop_rows;  // rows to subtract from height
    uint64_t pts;
};

// HiMJPEGDecCreate: seven words, 2 and 3 the largest picture size.
struct HIMJPEG_DEC_CREATE {
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t max_width;
    uint32_t max_height;
    uint32_t reserved4;
    uint32_t reserved5;
    uint32_t reserved6;
};
static_assert(sizeof(HIMJPEG_DEC_CREATE) == 28);

enum { HIMJPEG_FORMAT_YUV420 = 0, HIMJPEG_FORMAT_COUNT = 5 };

struct HIMJPEG_DEC_OUTPUT {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint32_t width;
    uint32_t height;
    uint32_t luma_stride;
    uint32_t chroma_stride;
    uint32_t format;  // HIMJPEG_FORMAT_*
};

// Results of the decode calls.
enum { HI_DEC_PICTURE = 0, HI_DEC_NO_PICTURE = 1, HI_DEC_ERROR = -1 };

void* Hi264DecCreate(const HI264_DEC_CREATE* attr);
int Hi264DecAU(void* handle, const uint8_t* data, uint32_t length, uint64_t pts,
               HI264_DEC_OUTPUT* out, uint32_t flags);
int Hi264DecFrame(void* handle, const uint8_t* data, uint32_t length, uint64_t pts,
                  HI264_DEC_OUTPUT* out, uint32_t flags);
void Hi264DecDestroy(void* handle);

void* HiMJPEGDecCreate(const HIMJPEG_DEC_CREATE* attr);
int HiMJPEGDecFrame(void* handle, const uint8_t* data, uint32_t length, uint64_t pts,
                    HIMJPEG_DEC_OUTPUT* out, uint32_t flags);
void HiMJPEGDecDestroy(void* handle);

using HI265D_MALLOC = void* (*)(uint32_t user, uint32_t size);
using HI265D_FREE = void (*)(uint32_t user, void* p);
using HI265D_LOG = void (*)(uint32_t user, int level, const char* fmt, ...);

struct HI265D_CREATE {
    uint32_t reserved0;
    uint32_t max_width;
    uint32_t max_height;
    uint32_t max_ref_frames;  // 15
    uint32_t one;             // 1
    uint32_t reserved5;
    uint32_t reserved6;
    HI265D_MALLOC alloc;
    HI265D_FREE release;
    HI265D_LOG log;
};

struct HI265D_INPUT {
    const uint8_t* data;
    uint32_t length;
    uint32_t pts_low;
    uint32_t pts_high;
    uint32_t flags;
};

struct HI265D_OUTPUT {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint32_t width;
    uint32_t height;
    uint32_t luma_stride;
    uint32_t chroma_stride;
    uint64_t pts;
};

enum { HI265D_OK = 0, HI265D_NO_PICTURE = 1, HI265D_ERROR = -1 };

int HI265D_Create(void** handle, const HI265D_CREATE* attr);
int HI265D_DecodeAU(void* handle, const HI265D_INPUT* in, HI265D_OUTPUT* out);
int HI265D_DecodeFrame(void* handle, const HI265D_INPUT* in, HI265D_OUTPUT* out);
int HI265D_Delete(void* handle);

}  // extern "C"

namespace codec {

// A reference that keeps the picture the handle's last decode call gave out
// valid and unchanged after later calls on the handle (the player's ring
// holds pictures this way instead of copying them); null when there is no
// such picture or it lives in memory the decoder reuses, which the caller
// must copy.
std::shared_ptr<const void> hi_hold_picture(void* handle);

}  // namespace codec
