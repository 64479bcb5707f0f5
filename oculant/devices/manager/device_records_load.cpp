// Records from the local database: kept apart so that a program or test that
// fills the manager itself does not link the database.
#include <functional>
#include <set>

#include "dev_data_agent.h"
#include "local_device_obj_mgr.h"

bool CLocalDeviceObjMgr::LoadRecords(CDevDataAgent& db) {
    AreaData root;
    if (!db.GetRootAreaData(root) || root.AreaID == 0) return false;
    std::set<int32_t> seen;
    // Depth first: an area's sub-areas (and theirs) before its devices.
    std::function<void(int32_t)> walk = [&](int32_t area_id) {
        std::vector<AreaData> children;
        db.GetChildArea(area_id, children);
        for (const AreaData& a : children)
            if (seen.insert(a.AreaID).second) walk(a.AreaID);
        std::vector<DeviceData> devices;
        db.GetDeviceOfArea(area_id, devices);
        for (const DeviceData& d : devices) {
            AddDevice(d);
            std::vector<ChannelData> channels;
            db.GetChannelOfDevice(d.DevID, channels);
            for (const ChannelData& c : channels) NewChannel(c);
        }
    };
    seen.insert(root.AreaID);
    walk(root.AreaID);
    return true;
}
