// Records from the local database: kept apart so that a program or test that
// fills the manager itself does not link the database.
#include "dev_data_agent.h"
#include "local_device_obj_mgr.h"

bool CLocalDeviceObjMgr::LoadRecords(CDevDataAgent& db) {
    std::vector<AreaTreeNode> tree;
    if (!db.GetAreaTree(tree) || tree.empty()) return false;
    // An area's devices after those of all its sub-areas (as the tree panel
    // fills its items): an area is finished once the walk leaves its depth.
    auto add = [&](const AreaTreeNode& area) {
        for (const DeviceData& d : area.devices) {
            AddDevice(d);
            std::vector<ChannelData> channels;
            db.GetChannelOfDevice(d.DevID, channels);
            for (const ChannelData& c : channels) NewChannel(c);
        }
    };
    std::vector<const AreaTreeNode*> open;
    for (const AreaTreeNode& n : tree) {
        while (!open.empty() && open.back()->depth >= n.depth) {
            add(*open.back());
            open.pop_back();
        }
        open.push_back(&n);
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) add(**it);
    return true;
}
