#include "server_info_form.h"

#include <algorithm>

#include "NET_CU_API.h"
#include "device_form.h"
#include "shell_util.h"

namespace devdlg {

namespace {

constexpr int kMaxDialogChannels = 36;

int ProtocolOfSource(int source) {
    switch (source) {
        case NET_CU_SEARCH_SOURCE_ONVIF:
            return NET_CU_PROTOCOL_ONVIF;
        case NET_CU_SEARCH_SOURCE_OLDER:
            return NET_CU_PROTOCOL_VYR;  // the older LAN search's devices
        default:
            // The newer LAN search answers for own-protocol devices only,
            // whatever source word the device puts in its reply.
            return NET_CU_PROTOCOL_OWN;
    }
}

}  // namespace

ServerInfoForm ServerInfoForm::ForAdd(int area_id, bool batch, const std::string& user,
                                      const std::string& password) {
    ServerInfoForm f;
    f.mode_ = kAdd;
    f.batch_ = batch;
    f.device_.AreaID = area_id;
    f.fields.user = user;
    f.fields.password = password;
    f.fields.port = 8080;
    f.fields.channels = 1;
    f.fields.auto_login = true;
    f.fields.protocol = 0;
    f.name_follows_ = f.fields.name.empty();
    return f;
}

ServerInfoForm ServerInfoForm::ForFound(const FoundDevice& found, int area_id,
                                        const std::string& user, const std::string& password) {
    ServerInfoForm f;
    f.mode_ = kFound;
    f.device_.AreaID = area_id;
    f.fields.address = found.address;
    f.fields.name = found.name + "(" + found.address + ")";
    f.fields.port = found.port;
    f.fields.channels = found.channels > 0 ? found.channels : 1;
    f.fields.user = user;
    f.fields.password = password;
    f.fields.auto_login = true;
    f.fields.protocol = ProtocolOfSource(found.protocol);
    f.name_follows_ = false;
    return f;
}

ServerInfoForm ServerInfoForm::ForEdit(const DeviceData& device, bool login_refused) {
    ServerInfoForm f;
    f.mode_ = kEdit;
    f.note_text = login_refused ? kTextLoginRefusedNote : 0;
    f.device_ = device;
    f.fields.name = device.ServerName;
    f.fields.address = device.IsP2PDevice && device.DevIP.empty() ? device.HostName : device.DevIP;
    f.fields.port = device.DevPort;
    f.fields.channels = device.ChannelNum;
    f.fields.user = device.LoginName;
    f.fields.password = device.LoginPsw;
    f.fields.auto_login = device.AutoLogin != 0;
    f.fields.protocol =
        device.ProtocolType >= 0 && device.ProtocolType < kProtocolCount ? device.ProtocolType : 0;
    f.name_follows_ = f.fields.name.empty();
    return f;
}

ServerInfoForm ServerInfoForm::ForP2P(int area_id, const std::string& user,
                                      const std::string& password) {
    ServerInfoForm f = ForAdd(area_id, false, user, password);
    f.mode_ = kP2P;
    f.device_.IsP2PDevice = 1;
    f.fields.protocol = f.Protocols().front();
    return f;
}

std::vector<int> ServerInfoForm::Protocols() const {
    // The library's P2P log-in is the Glink one; the other P2P entry is
    // refused by it, so a P2P device is not offered it.
    if (p2p()) return {NET_CU_PROTOCOL_GLINK_P2P};
    std::vector<int> all;
    for (int i = 0; i < kProtocolCount; ++i) all.push_back(i);
    return all;
}

int ServerInfoForm::TitleText() const {
    if (mode_ == kP2P) return 1025;
    if (mode_ == kFound) return 40;
    if (mode_ == kEdit) return 41;
    return batch_ ? 1116 : 39;
}

void ServerInfoForm::AddressChanged(const std::string& address) {
    fields.address = address;
    if (name_follows_) fields.name = address;
}

void ServerInfoForm::NameEdited(const std::string& name) {
    fields.name = name;
    name_follows_ = false;
}

Refusal ServerInfoForm::Accept(DeviceData& out) const {
    const ServerInfoFields& v = fields;
    if (!batch_) {
        if (v.name.empty()) return {43, kBoxName};
        if (v.name.size() > kMaxDeviceNameBytes) return {kTextNameTooLong, kBoxName};
        if (p2p() && v.address.empty()) return {47, kBoxAddress};  // "Please enter the UUID."
        if (v.address.empty() ||
            (!p2p() && !IsValidIP(v.address.c_str()) && !IsValidDomain(v.address.c_str())))
            return {1119, kBoxAddress};
        // Port 0 reaches no device, and a device has at least one channel.
        if (v.port < 1 || v.port > 65535) return {46, kBoxPort};
        if (v.channels < 1 || v.channels > kMaxDialogChannels) return {45, kBoxChannels};
        if (address_taken && address_taken(v.address, v.port, device_.DevID))
            return {kTextAddressTaken, kBoxAddress};
    }
    if (v.user.empty()) return {10, kBoxUser};
    // A P2P device logs in through the service with its password: none is no log-in.
    if (mode_ == kP2P && v.password.empty()) return {11, kBoxPassword};
    DeviceData d = device_;
    if (!batch_) {
        d.ServerName = v.name;
        // Only a P2P device keeps its address in the host-name field: nothing
        // here resolves names, so any other address must be an IPv4 literal.
        if (d.IsP2PDevice)
            d.DevIP = d.HostName = v.address;  // both hold the P2P id
        else if (IsValidIP(v.address.c_str()))
            d.DevIP = v.address;
        else
            return {kTextBadAddress, kBoxAddress};
        d.DevPort = v.port;
        d.ChannelNum = v.channels;
    }
    d.LoginName = v.user;
    d.LoginPsw = v.password;
    d.AutoLogin = v.auto_login ? 1 : 0;
    const std::vector<int> offered = Protocols();
    d.ProtocolType = std::find(offered.begin(), offered.end(), v.protocol) != offered.end()
                         ? v.protocol
                         : offered.front();
    if (!batch_) {
        // The checks every stored device passes (bounds, the name made safe).
        static const std::pair<int, int> kBoxOf[] = {
            {kTextBadName, kBoxName},         {kTextBadAddress, kBoxAddress},
            {kTextBadP2PId, kBoxAddress},     {kTextBadPort, kBoxPort},
            {kTextBadChannels, kBoxChannels}, {kTextBadLogin, kBoxUser}};
        if (int text = CheckDevice(d)) {
            for (auto [t, box] : kBoxOf)
                if (t == text) return {text, box};
            return {text, kBoxName};
        }
    } else if (d.LoginName.size() > 23 || d.LoginPsw.size() > 15) {
        return {kTextBadLogin, kBoxUser};
    }
    out = d;
    return {};
}

}  // namespace devdlg
