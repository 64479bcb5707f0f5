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

// The kind a handle names (its bits 16-18), whether or not its object still lives.
constexpr Kind kind_of(uint32_t handle) { return Kind((handle >> 16) & 7); }

// Base of every object a handle names.
class Object {
public:
    virtual ~Object() = default;
    // Ends what runs on the object (its threads and sessions), as its NET_CU_STOP_* export
    // or NET_CU_LOGOUT does; the library calls it for what the caller left open when it
    // stops (the last NET_CU_RELEASE, or the process's exit).
    virtual void Close() = 0;
};

class HandleTable : public base::HandleTable<Object, Kind> {
public:
    static constexpr uint32_t kSlots = 0xFFFF;
    HandleTable();
};

// The process's one table. It is never destroyed: the exit handler (NET_CU_API.cpp) still
// finds the objects left open in it whatever the order of the process's exit, and an
// export called from a host's own exit code finds a table, not freed memory.
HandleTable& handles();

// Takes the object behind h (of kind) out of the table and closes it, as its stop export and
// NET_CU_LOGOUT do; false when h names nothing. Counted as a hand-over under way
// (base::ThreadCount::Handing) while it runs: the release waits for a close that began
// before or during it, and joins what that close lets go.
bool close_listed(uint32_t h, Kind kind);

}  // namespace netcu
