// Gives out 32-bit ids for the client's objects from one table built at first use, and keeps
// connections alive through counted references held by sub-devices and table entries.
#define VCX_FILE "vcx_handle"
#define VX_UNIT "vcx_handle"
#include "vcx_handle.h"

#include "pt_msg.h"
#include "vcx_conn.h"

namespace {

constexpr base::HandleLayout kLayout{16, 3, 32, 0xFFFF, 0};

// A caller may pass a stale handle as often as it likes.
void log_refusal(const char* why, uint32_t handle) {
    static vcx_diag_limit refusals;
    VCX_LOG_LIMITED(&refusals, 1, "refused %s 0x%08x", why, unsigned(handle));
}

}  // namespace

vcx_subdev::vcx_subdev(vcx_conn* conn, vcx_hdl hdl, const char* id)
    : parent(conn), parent_hdl(hdl) {
    vcx_conn_ref(conn);
    pt_copy_text(dev, sizeof dev, id);
}

vcx_subdev::~vcx_subdev() { vcx_conn_unref(parent); }

vcx_table& vcx_handles() {
    static vcx_table table(kLayout, log_refusal);
    return table;
}

vcx_kind vcx_handle_kind(vcx_hdl h) {
    // For 0x00030005 the shift leaves 3 and the mask 7 keeps it, so the kind is subdev.
    return vcx_kind((h >> kLayout.slot_bits) & ((1u << kLayout.kind_bits) - 1));
}

std::shared_ptr<void> vcx_conn_holder(vcx_conn* conn) {
    vcx_conn_ref(conn);
    return std::shared_ptr<void>(conn, [](void* p) { vcx_conn_unref(static_cast<vcx_conn*>(p)); });
}
