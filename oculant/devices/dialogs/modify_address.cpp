#include "modify_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "base/text_cut.h"
#include "batch_address.h"

namespace devdlg {

_NET_CU_SET_DEV_INFO SetInfoOf(const _NET_CU_SEARCH_RESULT& found, const std::string& user,
                               const std::string& password) {
    _NET_CU_SET_DEV_INFO info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.DeviceId, found.DeviceId, sizeof info.DeviceId);
    info.DeviceId[sizeof info.DeviceId - 1] = 0;
    base::copy_text(info.UserName, sizeof info.UserName, user.data(), user.size());
    base::copy_text(info.Password, sizeof info.Password, password.data(), password.size());
    info.Protocol = found.Source;
    info.EthCfg = found.EthCfg;
    info.EnableWifi = found.EnableWifi;
    info.Wifi = found.Wifi;
    info.MsgPort = found.MsgPort;
    info.RtspPort = found.RtspPort;
    info.HttpPort = found.HttpPort;
    info.RtmpPort = found.RtmpPort;
    return info;
}

Refusal CheckAddressChange(const std::string& start, const std::string& user,
                           const std::string& password) {
    if (user.empty()) return {10, kBoxUser};
    in_addr a{};
    if (start.size() > 15 || inet_pton(AF_INET, start.c_str(), &a) != 1 || a.s_addr == 0xFFFFFFFFu)
        return {1119, kBoxStartAddress};
    if (password.size() >= sizeof(_NET_CU_SET_DEV_INFO{}.Password)) return {2100, kBoxPassword};
    return {};
}

std::string NextAddress(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address + 1);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

AddressChangeReport ChangeAddresses(const std::vector<FoundDevice>& devices,
                                    const std::string& start, const std::string& user,
                                    const std::string& password,
                                    const std::function<int(_NET_CU_SET_DEV_INFO&)>& send) {
    AddressChangeReport report;
    const BatchAssignment plan = AssignAddresses(start, devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string address =
            plan.start_valid && i < plan.addresses.size() ? plan.addresses[i] : std::string();
        if (address.empty() || !devices[i].record) {
            report.addresses.emplace_back();
            ++report.unassigned;
            continue;
        }
        _NET_CU_SET_DEV_INFO info = SetInfoOf(*devices[i].record, user, password);
        char* ip = info.EthCfg.NICs[0].IPAddr.IpV4;
        base::copy_text(ip, sizeof info.EthCfg.NICs[0].IPAddr.IpV4, address.data(), address.size());
        report.addresses.push_back(address);
        if (!send || send(info) == 0) ++report.failed;
    }
    return report;
}

}  // namespace devdlg
