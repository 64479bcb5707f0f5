#include "pc_manager.h"

#include <mutex>

namespace vidrel {

namespace {
// Init and Uninit come from the play control under its own mutex; this one
// keeps the pointer sound for any other caller too.
std::mutex g_mutex;
CPCManager* g_manager = nullptr;
}  // namespace

int manager_init() {
    std::lock_guard<std::mutex> l(g_mutex);
    if (g_manager)
        g_manager->AddRef();
    else
        g_manager = new CPCManager;
    return 0;
}

void manager_uninit() {
    std::lock_guard<std::mutex> l(g_mutex);
    if (g_manager && g_manager->Release() <= 1) g_manager = nullptr;
}

bool manager_exists() {
    std::lock_guard<std::mutex> l(g_mutex);
    return g_manager != nullptr;
}

}  // namespace vidrel
