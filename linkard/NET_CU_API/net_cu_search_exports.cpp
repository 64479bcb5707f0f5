// The LAN search exports over the library's one discovery object.
#include <cerrno>
#include <cstdlib>

#include "DeviceDiscovery/DeviceDiscovery.h"
#include "NET_CU_API.h"
#include "net_cu_search_exports.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

namespace {
// Never destroyed, as the handle table: the library's exit handler releases it at exit, and
// an object made at the first search (after NET_CU_INIT registered that handler) would be
// destroyed before the handler ran. A search made without NET_CU_INIT, or before it, is
// ended by a handler of its own, registered with the object.
CDeviceDiscovery& discovery() {
    static CDeviceDiscovery* const d = [] {
        auto* made = new CDeviceDiscovery;
        std::atexit([] { discovery().Release(); });
        return made;
    }();
    return *d;
}
}  // namespace

void netcu::search_release() { discovery().Release(); }

std::weak_ptr<const void> netcu::search_running() { return discovery().Running(); }

int NET_CU_SEARCH_DEV(_NET_CU_SEARCH_INFO* info) {
    base::ThreadCount::Handing handing(netcu::threads());  // it ends the search running
    netcu::Starting starting;
    if (!starting) return NET_CU_ERR_STOPPING;
    if (!netcu::initialised()) {
        NETCU_LOG(kError, "NET_CU_SEARCH_DEV refused: NET_CU_INIT was not called");
        netcu::set_last_error(NET_CU_ERR_NOT_STARTED);
        return NET_CU_ERR_NOT_STARTED;
    }
    return discovery().Search(info);
}

int NET_CU_STOP_SEARCH(void) {
    base::ThreadCount::Handing handing(netcu::threads());
    discovery().Stop();
    return 0;
}

int NET_CU_SET_DEV_INFO(_NET_CU_SET_DEV_INFO* info, int flag) {
    return discovery().SetDevInfo(info, flag);
}
