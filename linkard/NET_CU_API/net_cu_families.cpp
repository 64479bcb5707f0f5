#include "net_cu_families.h"

#include <type_traits>

#include "Device/OnvifDeviceObj.h"
#include "Device/P2PGlinkDeviceObj.h"
#include "Device/QivDeviceObj.h"
#include "Device/VyrDeviceObj.h"
#include "Download/DownloadObj.h"
#include "DualTalk/DualTalkObj.h"
#include "DualTalk/VyrDualTalkObj.h"
#include "HisRecordStream/HisRecordStreamObj.h"
#include "HisRecordStream/VyrHisRecordStreamObj.h"
#include "RTVideoStream/OnvifRTVideoStreamObj.h"
#include "RTVideoStream/P2PGlinkRTVideoStreamObj.h"
#include "RTVideoStream/QivRTVideoStreamObj.h"
#include "RTVideoStream/VyrRTVideoStreamObj.h"
#include "Upgrade/UpgradeObj.h"
#include "Upgrade/VyrUpgradeObj.h"
#include "brisel.h"
#include "net_cu_log.h"
#include "vcx_net_api.h"

namespace netcu {
namespace {

// The factory of Obj over a device of class Dev; null when Obj is void (not served). An
// object that needs its family's device class gets it: the cast holds by construction, as
// a device's entry is the one of its class's protocol (CDeviceObj's constructor) and every
// factory of that entry is made for that class.
template <class Base, class Dev, class Obj>
constexpr DeviceFamily::Factory<Base> over() {
    if constexpr (std::is_void_v<Obj>) {
        return nullptr;
    } else if constexpr (std::is_constructible_v<Obj, std::shared_ptr<CDeviceObj>>) {
        return [](const std::shared_ptr<CDeviceObj>& device) -> std::shared_ptr<Base> {
            return std::make_shared<Obj>(device);
        };
    } else {
        return [](const std::shared_ptr<CDeviceObj>& device) -> std::shared_ptr<Base> {
            return std::make_shared<Obj>(std::static_pointer_cast<Dev>(device));
        };
    }
}

template <class Dev, class Live, class Playback, class Download, class Talk, class Upgrade>
constexpr DeviceFamily family(const char* name, bool (*start)(const std::string&), void (*stop)()) {
    return {Dev::kProtocol,
            name,
            false,
            start,
            stop,
            []() -> std::shared_ptr<CDeviceObj> { return std::make_shared<Dev>(); },
            over<CRTVideoStreamObjBase, Dev, Live>(),
            over<CHisRecordStreamObjBase, Dev, Playback>(),
            over<CDownloadObj, Dev, Download>(),
            over<CDualTalkObj, Dev, Talk>(),
            over<CUpgradeObj, Dev, Upgrade>(),
            Dev::ServesPtz,
            Dev::ServesParam};
}

bool start_own(const std::string&) {
    if (vcx_net_init() == 0) return true;
    NETCU_LOG(kError, "vcx_net_init failed");
    return false;
}
void stop_own() { vcx_net_uninit(); }

bool start_vyr(const std::string& log_dir) {
    // The SDK's log lies beside the library's own; without a folder it keeps none.
    if (!log_dir.empty()) ZoltSetOption("LogDir", log_dir.c_str());
    if (ZoltInit(log_dir.empty() ? nullptr : "ZoltSDKLog") == 0) return true;
    NETCU_LOG(kError, "ZoltInit error!");
    return false;
}
void stop_vyr() { ZoltCleanup(); }

// The result is not awaited: a failed start is logged and the family's log-ins fail.
bool start_glink(const std::string&) {
    CP2PGlinkDeviceObj::InitP2PClient();
    return true;
}
void stop_glink() { CP2PGlinkDeviceObj::ReleaseP2PClient(); }

// A row: the device class, then live stream, playback, download, talk and upgrade (void:
// not served). Started in this order, stopped in the reverse one.
constexpr DeviceFamily kFamilies[] = {
    family<CQivDeviceObj, CQivRTVideoStreamObj, CQivHisRecordStreamObj, CQivDownloadObj,
           CQivDualTalkObj, CQivUpgradeObj>("own protocol", start_own, stop_own),
    family<COnvifDeviceObj, COnvifRTVideoStreamObj, void, void, void, void>("ONVIF", nullptr,
                                                                            nullptr),
    family<CVyrDeviceObj, CVyrRTVideoStreamObj, CVyrHisRecordStreamObj, void, CVyrDualTalkObj,
           CVyrUpgradeObj>("Vyr SDK", start_vyr, stop_vyr),
    family<CP2PGlinkDeviceObj, CP2PGlinkRTVideoStreamObj, void, void, void, void>(
        "Glink P2P", start_glink, stop_glink),
    {NET_CU_PROTOCOL_TUTK_P2P, "TUTK P2P", true, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr bool protocols_unique() {
    for (size_t i = 0; i < std::size(kFamilies); ++i)
        for (size_t j = i + 1; j < std::size(kFamilies); ++j)
            if (kFamilies[i].protocol == kFamilies[j].protocol) return false;
    return true;
}
static_assert(protocols_unique(), "one entry per log-in type");

}  // namespace

const DeviceFamily* family_of(uint32_t protocol) {
    for (const DeviceFamily& f : kFamilies)
        if (f.protocol == protocol) return &f;
    return nullptr;
}

bool start_families(const std::string& log_dir) {
    for (size_t i = 0; i < std::size(kFamilies); ++i) {
        if (!kFamilies[i].start || kFamilies[i].start(log_dir)) continue;
        // Those started before stop again: a failed start leaves nothing running.
        while (i-- > 0)
            if (kFamilies[i].stop) kFamilies[i].stop();
        return false;
    }
    return true;
}

void stop_families() {
    for (size_t i = std::size(kFamilies); i-- > 0;)
        if (kFamilies[i].stop) kFamilies[i].stop();
}

void refuse_unserved(const DeviceFamily& family, const char* what) {
    NETCU_LOG(kError, "%s is not served for %s devices", what, family.name);
}

}  // namespace netcu
