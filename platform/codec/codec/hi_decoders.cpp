/*
 * Presents one libavcodec decoder behind three sets of C calls for H.264, MJPEG and H.265. Each
 * create call returns a HiDecoder as an opaque handle; the decode calls pass their data through
 * run, which stores the newest picture in the handle, and fill_planes then copies its pointers and
 * sizes into the caller's record. The pixels stay in the decoder's memory, so a caller that needs
 * them past the next call takes a reference with hi_hold_picture or copies them.
 */
#include "codec/hi_decoders.h"

#include <new>

#include "codec/av_video.h"

namespace {

struct HiDecoder {
    codec::AvVideoDecoder dec;
    codec::YuvPicture last;
    bool have = false;
};

// Null stands both for a failed allocation and for a decoder that does not open; the half-made
// handle is deleted here.
HiDecoder* make(codec::VideoKind kind) {
    auto* d = new (std::nothrow) HiDecoder;
    if (d && d->dec.open(kind) < 0) {
        delete d;
        return nullptr;
    }
    return d;
}

// Decodes one unit; true with the latest picture in d->last.
int run(void* handle, const uint8_t* data, uint32_t length, uint64_t pts) {
    auto* d = static_cast<HiDecoder*>(handle);
    if (!d || !data || length == 0) return HI_DEC_ERROR;
    // Cleared before decoding, so after a failed or empty call hi_hold_picture returns null rather
    // than a reference to an earlier picture.
    d->have = false;
    // When one unit yields several pictures, each overwrites the one before and the caller gets
    // only the last.
    int r = d->dec.decode(data, length, int64_t(pts), [d](const codec::YuvPicture& p) {
        d->last = p;
        d->have = true;
    });
    if (r < 0) return HI_DEC_ERROR;
    return d->have ? HI_DEC_PICTURE : HI_DEC_NO_PICTURE;
}

// A template because the output records are separate types that share these field names. Both
// chroma planes have one stride, so strides[1] serves for U and V.
template <class Out>
void fill_planes(const codec::YuvPicture& p, Out* out) {
    out->y = p.planes[0];
    out->u = p.planes[1];
    out->v = p.planes[2];
    out->width = uint32_t(p.width);
    out->height = uint32_t(p.height);
    out->luma_stride = uint32_t(p.strides[0]);
    out->chroma_stride = uint32_t(p.strides[1]);
}

}  // namespace

extern "C" {

void* Hi264DecCreate(const HI264_DEC_CREATE* attr) {
    if (!attr) return nullptr;
    return make(codec::VideoKind::H264);
}

int Hi264DecAU(void* handle, const uint8_t* data, uint32_t length, uint64_t pts,
               HI264_DEC_OUTPUT* out, uint32_t) {
    // Checked before run, so a call that could not return a picture does not feed its data to the
    // decoder.
    if (!out) return HI_DEC_ERROR;
    int r = run(handle, data, length, pts);
    if (r != HI_DEC_PICTURE) return r;
    const auto& p = static_cast<HiDecoder*>(handle)->last;
    *out = {};
    fill_planes(p, out);
    out->crop_rows = 0;  // libavcodec crops already
    out->pts = uint64_t(p.pts);
    return HI_DEC_PICTURE;
}

int Hi264DecFrame(void* handle, const uint8_t* data, uint32_t length, uint64_t pts,
                  HI264_DEC_OUTPUT* out, uint32_t flags) {
    return Hi264DecAU(handle, data, length, pts, out, flags);
}

void Hi264DecDestroy(void* handle) { delete static_cast<HiDecoder*>(handle); }

void* HiMJPEGDecCreate(const HIMJPEG_DEC_CREATE* attr) {
    if (!attr) return nullptr;
    return make(codec::VideoKind::MJPEG);
}

int HiMJPEGDecFrame(void* handle, const uint8_t* data, uint32_t length, uint64_t pts,
                    HIMJPEG_DEC_OUTPUT* out, uint32_t) {
    if (!out) return HI_DEC_ERROR;
    int r = run(handle, data, length, pts);
    if (r != HI_DEC_PICTURE) return r;
    const auto& p = static_cast<HiDecoder*>(handle)->last;
    *out = {};
    fill_planes(p, out);
    out->format = HIMJPEG_FORMAT_YUV420;
    return HI_DEC_PICTURE;
}

void HiMJPEGDecDestroy(void* handle) { delete static_cast<HiDecoder*>(handle); }

int HI265D_Create(void** handle, const HI265D_CREATE* attr) {
    if (!handle || !attr) return HI265D_ERROR;
    *handle = make(codec::VideoKind::H265);
    return *handle ? HI265D_OK : HI265D_ERROR;
}

int HI265D_DecodeAU(void* handle, const HI265D_INPUT* in, HI265D_OUTPUT* out) {
    if (!in || !out) return HI265D_ERROR;
    // The two halves make one 64-bit time: high 1 and low 5 give 4294967301. The cast comes before
    // the shift, as shifting a 32-bit value by 32 is undefined.
    uint64_t pts = uint64_t(in->pts_high) << 32 | in->pts_low;
    int r = run(handle, in->data, in->length, pts);
    if (r != HI_DEC_PICTURE) return r == HI_DEC_NO_PICTURE ? HI265D_NO_PICTURE : HI265D_ERROR;
    const auto& p = static_cast<HiDecoder*>(handle)->last;
    *out = {};
    fill_planes(p, out);
    out->pts = uint64_t(p.pts);
    return HI265D_OK;
}

int HI265D_DecodeFrame(void* handle, const HI265D_INPUT* in, HI265D_OUTPUT* out) {
    return HI265D_DecodeAU(handle, in, out);
}

int HI265D_Delete(void* handle) {
    delete static_cast<HiDecoder*>(handle);
    return HI265D_OK;
}

}  // extern "C"

std::shared_ptr<const void> codec::hi_hold_picture(void* handle) {
    auto* d = static_cast<HiDecoder*>(handle);
    if (!d || !d->have) return nullptr;
    return d->dec.hold_picture();
}
