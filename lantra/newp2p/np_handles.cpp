#include "np_handles.h"

#include "np_log.h"

namespace np {

namespace {

constexpr uint32_t kIndexBits = 16;
constexpr uint32_t kKindBits = 3;
constexpr uint32_t kGenerationShift = kIndexBits + kKindBits;
constexpr uint32_t kGenerationMask = (1u << (32 - kGenerationShift)) - 1;

uint32_t make_handle(size_t index, HandleKind kind, uint32_t generation) {
    return (generation << kGenerationShift) | (uint32_t(kind) << kIndexBits) | uint32_t(index);
}

}  // namespace

uint32_t HandleTable::add(HandleKind kind, std::shared_ptr<HandleObject> object) {
    if (!object) return 0;
    std::lock_guard<std::mutex> g(lock_);
    size_t index;
    if (free_head_ < free_.size()) {
        index = free_[free_head_++];
        if (free_head_ == free_.size()) {
            free_.clear();
            free_head_ = 0;
        }
    } else if (slots_.size() < kSlots) {
        index = slots_.size();
        slots_.emplace_back();
    } else {
        return 0;
    }
    Slot& s = slots_[index];
    s.generation += 1;  // 1 .. mask: a slot is retired at the mask
    s.kind = kind;
    s.object = std::move(object);
    ++live_;
    return make_handle(index, kind, s.generation);
}

const char* HandleTable::refusal(uint32_t handle, HandleKind kind, size_t* index) const {
    *index = handle & ((1u << kIndexBits) - 1);
    uint32_t k = (handle >> kIndexBits) & ((1u << kKindBits) - 1);
    uint32_t generation = handle >> kGenerationShift;
    if (handle == 0) return "zero handle";
    if (k != uint32_t(kind)) return "handle of another kind";
    if (*index >= slots_.size() || slots_[*index].generation != generation ||
        !slots_[*index].object)
        return "stale handle";
    // The kind bits are the caller's: the slot's own kind decides.
    if (slots_[*index].kind != kind) return "handle of another kind";
    return nullptr;
}

std::shared_ptr<HandleObject> HandleTable::find(uint32_t handle, HandleKind kind,
                                                bool quiet) const {
    std::shared_ptr<HandleObject> found;
    const char* why;
    {
        std::lock_guard<std::mutex> g(lock_);
        size_t i;
        why = refusal(handle, kind, &i);
        if (!why) found = slots_[i].object;
    }
    if (why && !quiet) NP_LOG(kLogError, "refused %s 0x%08x", why, unsigned(handle));
    return found;
}

std::shared_ptr<HandleObject> HandleTable::remove(uint32_t handle, HandleKind kind, bool quiet) {
    std::shared_ptr<HandleObject> taken;
    const char* why;
    {
        std::lock_guard<std::mutex> g(lock_);
        size_t i;
        why = refusal(handle, kind, &i);
        if (!why) {
            taken = std::move(slots_[i].object);
            slots_[i].object.reset();
            if (slots_[i].generation < kGenerationMask) free_.push_back(uint32_t(i));
            --live_;
        }
    }
    if (why && !quiet) NP_LOG(kLogError, "refused %s 0x%08x", why, unsigned(handle));
    return taken;
}

size_t HandleTable::live() const {
    std::lock_guard<std::mutex> g(lock_);
    return live_;
}

HandleTable& handles() {
    static HandleTable table;
    return table;
}

}  // namespace np
