// The player's video decoders: over the vendor decoder calls (CHWVideoCodec)
// or over the FFmpeg decoder channels (CFFVideoCodec). Both hand planar
// YUV 4:2:0 pictures to the picture routine on the decoding thread.
#pragma once

#include <cstdint>
#include <memory>

#include "marvid.h"
#include "vyr_unknown.h"

namespace vidrel {

enum { DECODER_H264 = 0, DECODER_H265 = 1, DECODER_MJPEG = 2, DECODER_NONE = 3 };
enum { OUTPUT_PLANAR = 3 };

class CVideoCodec : public IVyrUnknown {
public:
    virtual int Open(void* device, int output_mode, FFPictureCB routine, void* user) = 0;
    virtual int Decode(const ST_FF_VIDEO_FRAME* frame) = 0;
    virtual int InputData(int frame_type, const void* data, int length, uint32_t time_low,
                          uint32_t time_high) = 0;
    virtual void Close() = 0;
    virtual void* GetHandle() = 0;
    // Inside the picture routine: a reference that keeps the planes of the
    // picture being handed out valid and unchanged after the routine returns,
    // or null when the decoder reuses that memory (the caller copies then).
    virtual std::shared_ptr<const void> HoldPicture() { return nullptr; }

protected:
    int width_ = 0;
    int height_ = 0;
    int kind_ = DECODER_NONE;
    void* handle_ = nullptr;
};

class CHWVideoCodec : public CVideoCodec {
public:
    ~CHWVideoCodec() override { Close(); }
    int Open(void* device, int output_mode, FFPictureCB routine, void* user) override;
    // 0, or -1 when a decoder cannot be created or the data does not decode.
    int Decode(const ST_FF_VIDEO_FRAME* frame) override;
    int InputData(int, const void*, int, uint32_t, uint32_t) override { return 0; }
    void Close() override;
    void* GetHandle() override { return handle_; }
    std::shared_ptr<const void> HoldPicture() override;

private:
    int Create(const ST_FF_VIDEO_FRAME* frame);

    void* packed_ = nullptr;  // never called: packed output is not offered
    FFPictureCB planar_ = nullptr;
    void* user_ = nullptr;
};

class CFFVideoCodec : public CVideoCodec {
public:
    ~CFFVideoCodec() override { Close(); }
    int Open(void* device, int output_mode, FFPictureCB routine, void* user) override;
    int Decode(const ST_FF_VIDEO_FRAME* frame) override;
    int InputData(int frame_type, const void* data, int length, uint32_t time_low,
                  uint32_t time_high) override;
    void Close() override;
    void* GetHandle() override { return handle_; }
};

}  // namespace vidrel
