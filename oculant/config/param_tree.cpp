/*
 * Builds the page trees as plain lists, without touching any window. DeviceTree appends groups in
 * display order and returns early for protocols that offer less: peer-to-peer connections end
 * after the first group, and others outside the full set end after the image group. Capability
 * fields then add single entries or whole groups. ChannelTree makes its one group the same way,
 * and EntryText turns an entry of either tree into the text to show.
 */
#include "param_tree.h"

#include "NET_CU_API.h"
#include "language.h"

namespace config {
namespace {

enum : uint8_t { kDevNvr = 1, kDevDome = 4 };

// E makes an entry with a language text, L one with a fixed literal. EntryText takes text 0 as the
// sign to use the literal, so E must not be given 0: its literal is null.
TreeEntry E(int text, PageId page) { return TreeEntry{text, nullptr, page}; }
TreeEntry L(const char* literal, PageId page) { return TreeEntry{0, literal, page}; }

}  // namespace

std::vector<TreeGroup> DeviceTree(int32_t protocol, const _NET_DEV_CAPABILITIES& caps) {
    const bool p2p = protocol == NET_CU_PROTOCOL_GLINK_P2P || protocol == NET_CU_PROTOCOL_TUTK_P2P;
    const bool full = protocol == NET_CU_PROTOCOL_OWN || protocol == NET_CU_PROTOCOL_VYR;
    std::vector<TreeGroup> tree;

    TreeGroup system{206, {E(230, PageId::kVersion)}, true};
    if (p2p) {
        tree.push_back(system);
        return tree;
    }
    system.entries.push_back(E(201, PageId::kTime));
    if (full) {
        system.entries.insert(
            system.entries.end(),
            {E(197, PageId::kGeneral), E(200, PageId::kUsers), E(199, PageId::kSerial),
             E(723, PageId::kPlatform), E(225, PageId::kMaintenance)});
    }
    // The group is copied into the tree, so its entries must be complete before this call; later
    // additions to `system` would not show.
    tree.push_back(system);

    TreeGroup network{709, {E(204, PageId::kEthernet), E(558, PageId::kPorts)}};
    if (full) {
        network.entries.insert(
            network.entries.end(),
            {L("FTP", PageId::kFtp), L("PPPOE", PageId::kPppoe), L("SMTP", PageId::kSmtp),
             L("UPNP", PageId::kUpnp), L("DDNS", PageId::kDdns), L("ONVIF", PageId::kOnvif)});
        // SystemCap is tested bit by bit: on a full protocol, 0x82 adds this entry and also the
        // 0x80 entry in the image group.
        if (caps.SystemCap & 2) network.entries.push_back(L("WIFI", PageId::kWifi));
        if (caps.DevType == kDevNvr) network.entries.push_back(E(1329, PageId::kNvrChannels));
    }
    tree.push_back(network);
    if (full) {
        TreeGroup alarms{
            220,
            {E(190, PageId::kMotion), E(730, PageId::kVideoBlind), E(438, PageId::kVideoLoss)}};
        if (caps.AlarmInCount > 0) alarms.entries.push_back(E(725, PageId::kAlarmIn));
        if (caps.AlarmOutCount > 0) alarms.entries.push_back(E(726, PageId::kAlarmOut));
        alarms.entries.push_back(E(1009, PageId::kLinkedSnapshot));
        tree.push_back(alarms);
    }

    TreeGroup image{700, {E(202, PageId::kEncoding), E(213, PageId::kVideoEffect)}};
    if (caps.SystemCap & 0x80) image.entries.push_back(E(1278, PageId::kLiftFloors));
    // Reduced protocols stop here with three groups: system, network and image. The 0x80 entry is
    // added before this return, so they can have it too.
    if (!full) {
        tree.push_back(image);
        return tree;
    }
    image.entries.insert(image.entries.end(), {E(214, PageId::kOverlay), E(203, PageId::kOsd),
                                               L("ROI", PageId::kRoi), E(729, PageId::kDayNight)});
    if (caps.CamConfig != 0) image.entries.push_back(E(1260, PageId::kCamera));
    tree.push_back(image);

    TreeGroup ptz{215, {E(987, PageId::kPtz)}};
    if (caps.DevType == kDevDome)
        ptz.entries.insert(ptz.entries.end(),
                           {E(988, PageId::kPtzTimedTask), E(989, PageId::kParkAction)});
    tree.push_back(ptz);

    if (caps.DiskCount > 0) {
        TreeGroup storage{728, {}};
        // Devices of this one protocol get the storage group without its record entry.
        if (protocol != NET_CU_PROTOCOL_VYR) storage.entries.push_back(E(708, PageId::kRecord));
        storage.entries.insert(storage.entries.end(),
                               {E(382, PageId::kDisks), E(1008, PageId::kTimedSnapshot)});
        tree.push_back(storage);
    }
    if (caps.IvsCap != 0) {
        TreeGroup ivs{1032, {}};
        if (caps.IvsCap & 0x3E) ivs.entries.push_back(L("AVD", PageId::kAvd));
        // Together the two masks cover bits 5 to 11, while the mask above covers bits 1 to 5. Bit
        // 5 (0x20) is in both, so it alone brings both entries.
        if ((caps.IvsCap & 0xE0) || (caps.IvsCap & 0xF00))
            ivs.entries.push_back(L("PEA&OSC", PageId::kPeaOsc));
        tree.push_back(ivs);
    }
    return tree;
}

std::vector<TreeGroup> ChannelTree(const _NET_DEV_CAPABILITIES& caps) {
    TreeGroup group{
        700,
        {E(202, PageId::kEncoding), E(213, PageId::kVideoEffect), E(214, PageId::kOverlay),
         E(203, PageId::kOsd), L("ROI", PageId::kRoi), E(729, PageId::kDayNight)},
        true};
    if (caps.CamConfig != 0) group.entries.push_back(E(1260, PageId::kCamera));
    return {group};
}

std::string EntryText(const TreeEntry& entry) {
    return entry.text ? GetXmlString(entry.text) : std::string(entry.literal);
}

}  // namespace config
