// Registration of every handler from the handler tables (tables/*.def).
#include <mutex>

#include "pt_registry.h"

// The tables are included twice with different meanings of PT_ROW. Here each row only declares its
// two body descriptors, so that the array below can take their addresses.
#define PT_ROW(kind, name, id, req, req_size, rsp, rsp_size) \
    extern const pt_body pt_body_##req;                      \
    extern const pt_body pt_body_##rsp;
#include "tables/device_params.def"
#include "tables/device_msgs.def"
#include "tables/platform_params.def"
#include "tables/platform_msgs.def"
#undef PT_ROW

namespace {

struct pt_row {
    int32_t gset;
    const char* name;
    int32_t id;
    const pt_body* req;
    const pt_body* rsp;
};

// In registration order: device parameters, device commands, platform
// parameters, platform messages.
const pt_row kRows[] = {
#define PT_ROW(kind, name, id, req, req_size, rsp, rsp_size) \
    {PT_##kind, name, id, &pt_body_##req, &pt_body_##rsp},
#include "tables/device_params.def"
#include "tables/device_msgs.def"
#include "tables/platform_params.def"
#include "tables/platform_msgs.def"
#undef PT_ROW
};

// Registration takes no descriptors, so they are attached to the returned handler afterwards, for
// the shared table-driven pack and unpack functions.
void register_all() {
    for (const pt_row& row : kRows) {
        pt_handler* h =
            pt_handler_register(row.gset, row.name, row.id, pt_pack_table, pt_unpack_table);
        h->req = row.req;
        h->rsp = row.rsp;
    }
}

}  // namespace

// Repeated and concurrent calls are fine: later callers wait until the first has finished, so the
// handlers are registered on return.
void pt_register_handlers() {
    static std::once_flag once;
    std::call_once(once, register_all);
}
