// The one table behind every handle of this library: the newp2p client contexts and the
// interface's handles (its own and each play's). A handle is an id: bits 0-15 the slot,
// 16-18 the kind, 19-31 the slot's generation (never 0), so it is never 0, never an
// address, and a handle whose object is gone (or of another kind) names nothing. A slot whose
// generations are used up is retired. Lookups hand out a reference: an object removed while
// a call still uses it lives until that use ends.
//
// Locks: lock_ guards every member; nothing else runs under it (refusals are logged after).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace np {

enum class HandleKind : uint32_t { Context = 1, Interface = 2, Play = 3 };

// Base of every object a handle names.
class HandleObject {
public:
    virtual ~HandleObject() = default;
};

class HandleTable {
public:
    static constexpr uint32_t kSlots = 0xFFFF;

    // The new handle, or 0 for a null object or when every slot is taken.
    uint32_t add(HandleKind kind, std::shared_ptr<HandleObject> object);
    // The object, or null (logged unless quiet) for a zero, stale or foreign handle.
    std::shared_ptr<HandleObject> find(uint32_t handle, HandleKind kind, bool quiet = false) const;
    // Takes the object out of the table; null as find() does.
    std::shared_ptr<HandleObject> remove(uint32_t handle, HandleKind kind, bool quiet = false);
    size_t live() const;

    template <class T>
    std::shared_ptr<T> find_as(uint32_t handle, HandleKind kind, bool quiet = false) const {
        return std::static_pointer_cast<T>(find(handle, kind, quiet));
    }

private:
    struct Slot {
        uint32_t generation = 0;
        HandleKind kind = HandleKind::Context;
        std::shared_ptr<HandleObject> object;
    };
    // Why the handle names no live object of the kind, or null (*index its slot).
    const char* refusal(uint32_t handle, HandleKind kind, size_t* index) const;  // lock_ held

    mutable std::mutex lock_;
    std::vector<Slot> slots_;     // lock_
    std::vector<uint32_t> free_;  // lock_; freed slots, reused oldest first
    size_t free_head_ = 0;        // lock_; next entry of free_ to reuse
    size_t live_ = 0;             // lock_
};

// The library's one table.
HandleTable& handles();

}  // namespace np
