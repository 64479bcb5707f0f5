/*
 * Takes device and area records from the dialogs through checks, the database and the device
 * manager, and answers with a language text id, where kTextOk is 0, so that a caller can treat a
 * non-zero result as the refusal to show. CheckDevice comes before anything is stored on adding
 * and editing. Adding and moving write the row before the manager's records, while editing and
 * deleting a device go to the manager first, because its refusal must leave the row alone.
 */
#include "device_form.h"

#include <arpa/inet.h>

#include <cctype>

namespace devdlg {
namespace {

// A P2P id: letters, digits and '-' only, 1..31 bytes (it travels as an
// address to the P2P service and names nothing on disk).
bool ValidP2PId(const std::string& id) {
    if (id.empty() || id.size() > 31) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

bool ValidIPv4(const std::string& text) {
    in_addr a{};
    return text.size() <= 15 && inet_pton(AF_INET, text.c_str(), &a) == 1 && a.s_addr != 0 &&
           a.s_addr != 0xFFFFFFFFu;
}

}  // namespace

// Checks run in a fixed order and the first failure decides the text. The name is rewritten in
// place even when a later check refuses the record.
int CheckDevice(DeviceData& device) {
    device.ServerName = FoundText(device.ServerName.data(), device.ServerName.size());
    if (device.ServerName.empty()) return kTextBadName;
    if (device.IsP2PDevice) {
        if (!ValidP2PId(device.HostName)) return kTextBadP2PId;
    } else if (!ValidIPv4(device.DevIP)) {
        return kTextBadAddress;
    }
    if (device.DevPort < 1 || device.DevPort > 65535) return kTextBadPort;
    if (device.ChannelNum < 1 || device.ChannelNum > kMaxChannelNum) return kTextBadChannels;
    if (device.LoginName.size() > 23 || device.LoginPsw.size() > 15) return kTextBadLogin;
    return kTextOk;
}

int DeviceForm::AddDevice(DeviceData& device) {
    if (int text = CheckDevice(device)) return text;
    AreaData area;
    // Nothing is stored for an area that is not there, and a row that could not be stored starts
    // no log-in.
    if (!db_.GetAreaDataFromID(device.AreaID, area) || area.AreaID != device.AreaID)
        return kTextNoArea;
    if (!db_.AddDevice(device)) return kTextSaveFailed;
    if (_SERVER_INFO__* rec = mgr_.AddDeviceAndLogin(device)) rec->OpenVideoAfterLogin = 1;
    return kTextOk;
}

bool DeviceForm::AddressTaken(const std::string& address, int port, int dev_id) {
    std::vector<AreaTreeNode> tree;
    if (!db_.GetAreaTree(tree)) return false;
    for (const AreaTreeNode& node : tree)
        for (const DeviceData& d : node.devices) {
            // A P2P device without a stored IP is compared by its HostName, so its id counts as
            // its address.
            const std::string& stored = d.IsP2PDevice && d.DevIP.empty() ? d.HostName : d.DevIP;
            if (d.DevID != dev_id && d.DevPort == port && stored == address) return true;
        }
    return false;
}

int DeviceForm::EditDevice(DeviceData& device) {
    if (int text = CheckDevice(device)) return text;
    if (!MayChangeAddresses() || !mgr_.ModifyDevice(device)) return kTextNoRight;
    return db_.ModifyDevice(device) ? kTextOk : kTextSaveFailed;
}

bool DeviceForm::LoginRefused(int dev_id) const {
    const _SERVER_INFO__* rec = mgr_.FindDevice(dev_id);
    return rec && rec->LoginRefusals != 0;
}

std::vector<int> DeviceForm::AddFoundDevices(const std::vector<FoundDevice>& found, int area_id,
                                             const std::string& user, const std::string& password,
                                             int protocol) {
    std::vector<int> out;
    for (const FoundDevice& f : found) {
        DeviceData d;
        d.AreaID = area_id;
        d.ServerName = f.name;
        d.DevIP = f.address;
        d.DevPort = f.port;
        // A reply without a channel count becomes 1 channel, since CheckDevice refuses less than
        // 1.
        d.ChannelNum = f.channels > 0 ? f.channels : 1;
        d.LoginName = user;
        d.LoginPsw = password;
        d.ProtocolType = protocol >= 0                              ? protocol
                         : f.protocol == NET_CU_SEARCH_SOURCE_ONVIF ? NET_CU_PROTOCOL_ONVIF
                                                                    : NET_CU_PROTOCOL_OWN;
        out.push_back(AddDevice(d));
    }
    return out;
}

bool DeviceForm::DeleteNeedsQuestion(int dev_id) {
    const _SERVER_INFO__* rec = mgr_.FindDevice(dev_id);
    return rec && rec->LoginStarted.load() != 0;
}

int DeviceForm::DeleteDevice(int dev_id) {
    if (!MayManage() || !mgr_.RemoveDevice(dev_id)) return kTextNoRight;
    return db_.DeleteDevice(dev_id) ? kTextOk : kTextSaveFailed;
}

int DeviceForm::AddArea(AreaData& area) {
    if (!MayManage()) return kTextNoRight;
    if (!db_.AddArea(area)) return kTextSaveFailed;
    mgr_.AddArea(area);
    return kTextOk;
}

int DeviceForm::RenameArea(const AreaData& area) {
    if (!MayManage()) return kTextNoRight;
    if (!db_.ModifyArea(area)) return kTextSaveFailed;
    mgr_.ModifyArea(area);
    return kTextOk;
}

int DeviceForm::DeleteArea(int area_id, const std::vector<int32_t>& ids) {
    if (!MayManage()) return kTextNoRight;
    if (area_id == kRootAreaId) return kTextNoArea;
    if (!db_.DeleteArea(area_id)) return kTextSaveFailed;
    mgr_.DeleteAreas(ids);
    return kTextOk;
}

int DeviceForm::MoveDevices(const std::vector<int>& dev_ids, int area_id) {
    if (!MayManage()) return kTextNoRight;
    AreaData area;
    if (!db_.GetAreaDataFromID(area_id, area) || area.AreaID != area_id) return kTextNoArea;
    int result = kTextOk;
    for (int id : dev_ids) {
        DeviceData d;
        // Devices that are gone or already in the target area are passed over without counting as
        // a failure, so no log-in is restarted for nothing.
        if (!db_.GetDeviceDataFromID(id, d) || d.DevID != id || d.AreaID == area_id) continue;
        d.AreaID = area_id;
        if (!db_.ModifyDevice(d)) {
            // The first failure is kept while the remaining devices are still moved.
            if (result == kTextOk) result = kTextSaveFailed;
            continue;
        }
        // A device the manager does not hold gets its new row and no records.
        if (mgr_.FindDevice(id)) {
            mgr_.RemoveDevice(id);
            mgr_.AddDeviceAndLogin(d);
        }
    }
    return result;
}

int DeviceForm::ChannelEdited(int channel_id) {
    ChannelData channel;
    if (!db_.GetChannelDataFromID(channel_id, channel)) return kTextSaveFailed;
    mgr_.ModifyChannel(channel);
    return kTextOk;
}

}  // namespace devdlg
