// The client's handle table: platform connections and the sub-device handles
// under them are ids of base::HandleTable (bits 0-15 the slot, 16-18 the kind,
// 19-31 the generation), never addresses. A zero, stale or other-kind handle
// names nothing and is refused with a log line. Lookups hand out a reference,
// so an object closed while a call still uses it lives until that call ends.
#pragma once

#include <cstdint>
#include <memory>

#include "base/handle_table.h"

struct vcx_conn;

using vcx_hdl = uint32_t;

// The kinds of the client's objects; device connections are still handed out as
// the objects themselves (their one owner is the device object).
enum class vcx_kind : uint32_t { platform = 1, device = 2, subdev = 3 };

// A device reached through a platform connection: its requests go out on the
// parent's link with the device's id in the message's Dev element.
struct vcx_subdev {
    vcx_conn* parent;  // reference held
    vcx_hdl parent_hdl;
    char dev[32];  // what the message's Dev element carries

    vcx_subdev(vcx_conn* conn, vcx_hdl hdl, const char* id);
    ~vcx_subdev();
    vcx_subdev(const vcx_subdev&) = delete;
    vcx_subdev& operator=(const vcx_subdev&) = delete;
};

using vcx_table = base::HandleTable<void, vcx_kind>;

// The process's one table of the client.
vcx_table& vcx_handles();
// The kind a handle's bits name (what it would be if it were live).
vcx_kind vcx_handle_kind(vcx_hdl h);
// A table entry that holds one reference of conn, dropped when the entry and every
// lookup of it are gone.
std::shared_ptr<void> vcx_conn_holder(vcx_conn* conn);
