// The LAN search exports over the library's one discovery object.
#include "DeviceDiscovery/DeviceDiscovery.h"
#include "NET_CU_API.h"
#include "net_cu_search_exports.h"

namespace {
CDeviceDiscovery& discovery() {
    static CDeviceDiscovery d;
    return d;
}
}  // namespace

void netcu::search_release() { discovery().Release(); }

std::weak_ptr<const void> netcu::search_running() { return discovery().Running(); }

int NET_CU_SEARCH_DEV(_NET_CU_SEARCH_INFO* info) { return discovery().Search(info); }

int NET_CU_STOP_SEARCH(void) {
    discovery().Stop();
    return 0;
}

int NET_CU_SET_DEV_INFO(_NET_CU_SET_DEV_INFO* info, int flag) {
    return discovery().SetDevInfo(info, flag);
}
