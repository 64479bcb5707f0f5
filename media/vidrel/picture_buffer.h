// The ring of decoded pictures between the decoding thread and the pacing
// thread of a channel in smooth play.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "marvid.h"
#include "vyr_unknown.h"

namespace vidrel {

struct PictureEntry {
    uint32_t frame_no = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t luma_stride = 0;
    uint32_t chroma_stride = 0;
    uint64_t time_stamp = 0;  // microseconds
    uint32_t size = 0;        // bytes of the three planes
    // Either the decoder's own picture, held by reference (planes point into
    // it), or a copy in `picture`, memory the entry keeps and reuses.
    std::shared_ptr<const void> held;
    std::unique_ptr<uint8_t[]> picture;
    uint8_t* planes[3] = {};
    int strides[3] = {};
};

class CPictureBuffer : public IVyrUnknown {
public:
    static constexpr int kCapacity = 12;

    // Puts the picture into the ring; 1. With `held`, a reference that keeps
    // the planes valid and unchanged (the decoder's picture), the entry keeps
    // that reference instead of a copy; without it the planes are copied,
    // since the decoder may overwrite them once this returns.
    int WriteBufferEx(const ST_FF_PICTURE_INFO* info, BYTE* const planes[3], const int strides[3],
                      std::shared_ptr<const void> held = nullptr);
    // The oldest picture, or null. The entry stays valid and unchanged while
    // the caller holds it, whatever the writer does meanwhile.
    std::shared_ptr<const PictureEntry> Take();
    int Count();

private:
    CSimpleMutex mutex_;
    std::vector<std::shared_ptr<PictureEntry>> entries_;
    int write_ = 0, read_ = 0, count_ = 0;
    uint32_t picture_size_ = 0;
};

}  // namespace vidrel
