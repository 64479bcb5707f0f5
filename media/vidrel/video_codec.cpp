/*
 * Decodes video frames through one of two back ends. CHWVideoCodec drives the H.264, H.265 and
 * MJPEG decoders itself: Open only stores the callback, the first Decode creates a decoder from
 * the frame's kind and size, and a later change of either replaces it. Pictures are handed to the
 * callback before Decode returns. CFFVideoCodec instead opens a channel at once and passes its
 * input on to that.
 */
#include "video_codec.h"

#include "codec/hi_decoders.h"

namespace vidrel {

int CHWVideoCodec::Open(void*, int output_mode, FFPictureCB routine, void* user) {
    user_ = user;
    if (output_mode == OUTPUT_PLANAR)
        planar_ = routine;
    else
        packed_ = reinterpret_cast<void*>(routine);
    return 0;
}

// kind_ selects the destroy call, so it must always match handle_. The stored callback survives,
// which lets Decode close and recreate the decoder in mid-stream.
void CHWVideoCodec::Close() {
    if (handle_) {
        switch (kind_) {
            case DECODER_H264:
                Hi264DecDestroy(handle_);
                break;
            case DECODER_H265:
                HI265D_Delete(handle_);
                break;
            case DECODER_MJPEG:
                HiMJPEGDecDestroy(handle_);
                break;
        }
    }
    handle_ = nullptr;
    kind_ = DECODER_NONE;
    width_ = height_ = 0;
}

// Success does not promise a decoder: an unknown kind returns 0 with handle_ still null, so the
// caller has to check handle_ as well.
int CHWVideoCodec::Create(const ST_FF_VIDEO_FRAME* f) {
    kind_ = f->decoder;
    width_ = int(f->width);
    height_ = int(f->height);
    switch (kind_) {
        case DECODER_H264: {
            // H.264 is sized in 16-pixel macroblocks, rounded up: a height of 1080 gives 1095 / 16
            // = 68.
            HI264_DEC_CREATE c{0, 0, (f->width + 15) / 16, (f->height + 15) / 16, 16, 32, 0, 0};
            handle_ = Hi264DecCreate(&c);
            break;
        }
        case DECODER_H265: {
            HI265D_CREATE c{0, f->width, f->height, 15, 1, 0, 0, nullptr, nullptr, nullptr};
            // Clearing the handle lets the shared check below treat this failure like the others.
            if (HI265D_Create(&handle_, &c) != HI265D_OK) handle_ = nullptr;
            break;
        }
        case DECODER_MJPEG: {
            HIMJPEG_DEC_CREATE c{0, 0, 4096, 4096, 0, 0, 0};
            handle_ = HiMJPEGDecCreate(&c);
            break;
        }
        default:
            return 0;  // nothing to create; such frames are ignored
    }
    if (!handle_) {
        kind_ = DECODER_NONE;
        return -1;
    }
    return 0;
}

// Returns -1 for a null frame, a decoder that cannot be created or a unit that cannot be read. A
// frame that merely yields no picture returns 0.
int CHWVideoCodec::Decode(const ST_FF_VIDEO_FRAME* f) {
    if (!f) return -1;
    // The decoder is built for one kind and size, so a stream going from 640x480 to 1280x720 needs
    // a new one.
    if (handle_ && (f->decoder != kind_ || int(f->width) != width_ || int(f->height) != height_))
        Close();
    if (!handle_) {
        if (Create(f) < 0) return -1;
        if (!handle_) return 0;
    }
    ST_FF_PICTURE_INFO info{f->frame_no, OUTPUT_PLANAR, f->time_stamp, 0, 0};
    BYTE* planes[3] = {};
    int strides[3] = {};
    int r;
    switch (kind_) {
        case DECODER_H264: {
            HI264_DEC_OUTPUT o{};
            r = Hi264DecAU(handle_, f->data, f->length, 0, &o, 0);
            // Leaves only the switch; r is then sorted into error or no picture below.
            if (r != HI_DEC_PICTURE) break;
            info.width = int(o.width);
            // The decoded height covers whole macroblocks, so the surplus rows come off: 1088 - 8
            // = 1080.
            info.height = int(o.height - o.crop_rows);
            planes[0] = o.y, planes[1] = o.u, planes[2] = o.v;
            strides[0] = int(o.luma_stride), strides[1] = strides[2] = int(o.chroma_stride);
            break;
        }
        case DECODER_H265: {
            // The 64-bit time stamp travels as two halves, low word first.
            HI265D_INPUT in{f->data, f->length, uint32_t(f->time_stamp),
                            uint32_t(f->time_stamp >> 32), 0};
            HI265D_OUTPUT o{};
            r = HI265D_DecodeAU(handle_, &in, &o);
            if (r != HI265D_OK) break;
            // The picture carries the stamp the decoder returns with it, which need not be that of
            // the unit just fed.
            info.time_stamp = o.pts;
            // The decoded size, never the record's: the planes hold only that much.
            info.width = int(o.width);
            info.height = int(o.height);
            planes[0] = o.y, planes[1] = o.u, planes[2] = o.v;
            strides[0] = int(o.luma_stride), strides[1] = strides[2] = int(o.chroma_stride);
            break;
        }
        default: {
            HIMJPEG_DEC_OUTPUT o{};
            r = HiMJPEGDecFrame(handle_, f->data, f->length, 0, &o, 0);
            if (r != HI_DEC_PICTURE) break;
            // A picture in a format outside the known range is dropped without counting as an
            // error.
            if (o.format >= HIMJPEG_FORMAT_COUNT) return 0;
            info.mode = 0;
            info.width = int(o.width);
            info.height = int(o.height);
            planes[0] = o.y, planes[1] = o.u, planes[2] = o.v;
            strides[0] = int(o.luma_stride), strides[1] = strides[2] = int(o.chroma_stride);
            break;
        }
    }
    // A unit that only feeds the decoder is fine; one it cannot read is an
    // error, so the channel resets and waits for a key frame.
    if (r < 0) return -1;
    if (r != 0) return 0;
    if (planar_) planar_(handle_, &info, planes, strides, user_);
    return 0;
}

// Empty while no decoder exists: before the first frame, after Close or after a failed Create.
std::shared_ptr<const void> CHWVideoCodec::HoldPicture() {
    return handle_ ? codec::hi_hold_picture(handle_) : nullptr;
}

// In RGB mode neither device nor routine is passed on, only the user pointer. handle_ is
// overwritten, so an open channel must be closed first.
int CFFVideoCodec::Open(void* device, int output_mode, FFPictureCB routine, void* user) {
    if (output_mode == FF_OUTPUT_RGB)
        handle_ = FFOpenChannel(output_mode, nullptr, user);
    else
        handle_ = FFOpenChannelEx2(device, output_mode, routine, user);
    return handle_ ? 0 : -1;
}

int CFFVideoCodec::Decode(const ST_FF_VIDEO_FRAME* frame) {
    // -100 marks a codec that is not open, apart from whatever the channel itself returns.
    if (!handle_) return -100;
    return FFInputDataEx(handle_, frame);
}

int CFFVideoCodec::InputData(int frame_type, const void* data, int length, uint32_t time_low,
                             uint32_t time_high) {
    if (!handle_) return -100;
    return FFInputData(handle_, frame_type, data, length, time_low, time_high);
}

// Clearing the handle makes a second Close harmless and sends later input to the -100 answer.
void CFFVideoCodec::Close() {
    if (handle_) FFCloseChannel(handle_);
    handle_ = nullptr;
}

}  // namespace vidrel
