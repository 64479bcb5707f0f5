// Forwards each P2P call to its hook in a replaceable table, or logs and returns a fixed result
// when that hook is null.
#define VCX_FILE "vcx_p2p"
#define VX_UNIT "vcx_p2p"
#include "vcx_p2p.h"

#include <mutex>

namespace {

std::mutex g_fun_lock;
vcx_p2p_fun g_fun;  // g_fun_lock

// Returns a copy, so a caller's null test and its call use the same pointer even if
// vcx_p2p_set_fun runs in between.
vcx_p2p_fun hooks() {
    std::lock_guard<std::mutex> g(g_fun_lock);
    return g_fun;
}

}  // namespace

void vcx_p2p_set_fun(const vcx_p2p_fun* table) {
    // Null keeps the installed hooks; a table of null hooks clears them.
    if (!table) return;
    std::lock_guard<std::mutex> g(g_fun_lock);
    g_fun = *table;
}

int vcx_p2p_init() {
    vcx_p2p_fun f = hooks();
    if (f.init) return f.init();
    VCX_LOG(4, "__vcx_p2p_fun.init is NULL !\n");
    return 0;
}

int vcx_p2p_uninit() {
    vcx_p2p_fun f = hooks();
    if (f.uninit) return f.uninit();
    VCX_LOG(4, "__vcx_p2p_fun.uninit is NULL !\n");
    return 0;
}

int vcx_p2p_map(void* ctx, const char* dev_id, int remote_port) {
    vcx_p2p_fun f = hooks();
    if (f.map) return f.map(ctx, dev_id, remote_port, 0);
    VCX_LOG(4, "__vcx_p2p_fun.map is NULL !\n");
    return -1;
}

int vcx_p2p_umap(int local_port, void* ctx) {
    vcx_p2p_fun f = hooks();
    // Port 0 skips the hook and still returns 0.
    if (local_port && f.umap) return f.umap(local_port, ctx);
    VCX_LOG(4, "__vcx_p2p_fun.umap is %p, local_port: %d !\n", reinterpret_cast<void*>(f.umap),
            local_port);
    return 0;
}
