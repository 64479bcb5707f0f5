// The one table behind every handle of this library: the newp2p client contexts and the
// interface's handles (its own and each play's), on the suite's handle table
// (base/handle_table.h): bits 0-15 the slot, 16-18 the kind, 19-31 the slot's generation, so
// a handle is never 0, never an address, and a handle whose object is gone (or of another
// kind) names nothing. Lookups hand out a reference: an object removed while a call still
// uses it lives until that use ends. Refusals are logged after the table's lock is released.
#pragma once

#include <cstdint>

#include "base/handle_table.h"

namespace np {

enum class HandleKind : uint32_t { Context = 1, Interface = 2, Play = 3 };

// Base of every object a handle names.
class HandleObject {
public:
    virtual ~HandleObject() = default;
};

using HandleTable = base::HandleTable<HandleObject, HandleKind>;

// The library's one table.
HandleTable& handles();

}  // namespace np
