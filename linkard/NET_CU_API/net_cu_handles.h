// The table of live objects behind the API's handles (base::HandleTable): bits
// 0-15 the slot, 16-18 the kind, 19-31 the slot's generation (never 0), so a
// handle is never 0, never an address, and a handle whose object is gone (or
// of another kind) names nothing. Lookups hand out a reference: an object
// removed while an export or a callback still uses it lives until that use
// ends. Refusals are logged as warnings.
#pragma once

#include <cstdint>
#include <memory>

#include "base/handle_table.h"

namespace netcu {

enum class Kind : uint32_t { Device = 1, Stream, Playback, Download, Talk, Upgrade };

// Base of every object a handle names.
class Object {
public:
    virtual ~Object() = default;
};

class HandleTable : public base::HandleTable<Object, Kind> {
public:
    static constexpr uint32_t kSlots = 0xFFFF;
    HandleTable();
};

// The process's one table.
HandleTable& handles();

}  // namespace netcu
