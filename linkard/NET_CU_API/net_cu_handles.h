// The table of live objects behind the API's handles. A handle is an id:
// bits 0-15 the slot, 16-18 the kind, 19-31 the slot's generation (never 0),
// so it is never 0, never an address, and a handle whose object is gone (or
// of another kind) names nothing. Lookups hand out a reference: an object
// removed while an export or a callback still uses it lives until that use
// ends.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace netcu {

enum class Kind : uint32_t { Device = 1, Stream, Playback, Download, Talk, Upgrade };

// Base of every object a handle names.
class Object {
public:
    virtual ~Object() = default;
};

class HandleTable {
public:
    static constexpr uint32_t kSlots = 0xFFFF;

    // The new handle, or 0 when every slot is taken.
    uint32_t add(Kind kind, std::shared_ptr<Object> object);
    // The object, or null (logged unless quiet) for a zero, stale or foreign handle.
    std::shared_ptr<Object> find(uint32_t handle, Kind kind, bool quiet = false) const;
    // Takes the object out of the table; null as find() does.
    std::shared_ptr<Object> remove(uint32_t handle, Kind kind);
    size_t live() const;

    template <class T>
    std::shared_ptr<T> find_as(uint32_t handle, Kind kind, bool quiet = false) const {
        return std::static_pointer_cast<T>(find(handle, kind, quiet));
    }

private:
    struct Slot {
        uint32_t generation = 0;
        Kind kind = Kind::Device;
        std::shared_ptr<Object> object;
    };
    // Why the handle names no live object of the kind, or null (*index its slot).
    const char* refusal(uint32_t handle, Kind kind, size_t* index) const;  // lock_ held

    mutable std::mutex lock_;
    std::vector<Slot> slots_;     // lock_
    std::vector<uint32_t> free_;  // lock_; freed slots, reused oldest first
    size_t free_head_ = 0;        // lock_; next entry of free_ to reuse
    size_t live_ = 0;             // lock_
};

// The process's one table.
HandleTable& handles();

}  // namespace netcu
