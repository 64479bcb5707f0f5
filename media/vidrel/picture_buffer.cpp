#include "picture_buffer.h"

#include <cstring>
#include <new>

#include "vidrel_log.h"

namespace vidrel {

int CPictureBuffer::WriteBufferEx(const ST_FF_PICTURE_INFO* info, BYTE* const planes[3],
                                  const int strides[3], std::shared_ptr<const void> held) {
    if (!info || info->height <= 0 || strides[0] <= 0 || strides[1] < 0 || strides[2] < 0) return 1;
    const uint64_t h = uint64_t(info->height);
    // An odd height has a last chroma row of its own: (h + 1) / 2 rows, as
    // the decoder and the display read them.
    const uint64_t ch = (h + 1) / 2;
    const uint64_t sizes[3] = {h * strides[0], ch * strides[1], ch * strides[2]};
    const uint64_t size = sizes[0] + sizes[1] + sizes[2];
    if (size > UINT32_MAX) return 1;
    std::lock_guard<CSimpleMutex> lock(mutex_);
    if (size != picture_size_ || entries_.empty()) {
        // Entries handed out keep their memory; only the ring lets go of them.
        entries_.assign(kCapacity, nullptr);
        picture_size_ = uint32_t(size);
        write_ = read_ = count_ = 0;
    }
    if (write_ >= kCapacity) write_ = 0;
    if (count_ >= kCapacity) {
        write_ = read_ = count_ = 0;
        // The dropped pictures' references go back to the decoder now, not
        // when their slots come round again.
        for (auto& e : entries_)
            if (e && e->held) e = nullptr;
        VIDREL_LOG("CPictureBuffer::WriteBufferEx", "frame overflow, so throw ex...............\n");
    }
    auto& slot = entries_[size_t(write_)];
    // A slot whose entry is being drawn gets a new entry instead of being overwritten.
    if (!slot || slot.use_count() > 1) slot = std::make_shared<PictureEntry>();
    PictureEntry& e = *slot;
    if (held && (!planes[0] || !planes[1] || !planes[2])) held = nullptr;
    // The reference the entry held before goes back to the decoder here.
    e.held = std::move(held);
    if (e.held) {
        e.picture.reset();
    } else if (!e.picture) {
        // Not cleared: every copy fills each plane (a missing one with zeros).
        e.picture.reset(new (std::nothrow) uint8_t[size]);
        if (!e.picture) {
            slot = nullptr;
            return 1;
        }
    }
    e.size = uint32_t(size);
    e.frame_no = info->frame_no;
    e.width = uint32_t(info->width);
    e.height = uint32_t(info->height);
    e.luma_stride = uint32_t(strides[0]);
    e.chroma_stride = uint32_t(strides[1]);
    e.time_stamp = info->time_stamp;
    uint8_t* p = e.picture.get();
    for (int i = 0; i < 3; ++i) {
        e.strides[i] = strides[i];
        if (e.held) {
            e.planes[i] = planes[i];
            continue;
        }
        if (planes[i])
            std::memcpy(p, planes[i], sizes[i]);
        else
            std::memset(p, 0, sizes[i]);
        e.planes[i] = p;
        p += sizes[i];
    }
    ++write_;
    ++count_;
    return 1;
}

std::shared_ptr<const PictureEntry> CPictureBuffer::Take() {
    std::lock_guard<CSimpleMutex> lock(mutex_);
    if (read_ >= kCapacity) read_ = 0;
    if (count_ == 0 || entries_.empty()) return nullptr;
    auto& slot = entries_[size_t(read_)];
    // A held picture leaves the ring with its reader, so its buffer goes back
    // to the decoder once drawn; a copy stays, its memory reused by the slot.
    std::shared_ptr<const PictureEntry> e = slot->held ? std::move(slot) : slot;
    ++read_;
    --count_;
    return e;
}

int CPictureBuffer::Count() {
    std::lock_guard<CSimpleMutex> lock(mutex_);
    return count_;
}

}  // namespace vidrel
