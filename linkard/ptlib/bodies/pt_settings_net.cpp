#include "pt_settings_net.h"

#include <cstring>
#include <string_view>

#include "base/port_text.h"

namespace {

using IpAddr = _NET_DEV_IPADDR;
using Nic = _NET_DEV_NICCFG;
using Eth = _NET_DEV_ETHCFG;
using Wifi = _NET_DEV_WIFICFG;
using Key = _NET_DEV_WIFI_KEY;
using Service = _NET_DEV_SERVICECFG;
using Onvif = _NET_DEV_ONVIF_CFG;
using Report = _NET_DEV_ACTIVE_REPORT_CFG;
using Upnp = _NET_DEV_UPNP_CFG;
using UpnpPort = _NET_DEV_UPNP_PORT;

constexpr pt_field kIpAddr[] = {
    PT_TEXT(IpAddr, IpV4, "IpV4"),
    PT_TEXT(IpAddr, IpV6, "IpV6"),
};

}  // namespace

const pt_fields pt_settings_ipaddr_fields = pt_make_fields(kIpAddr);

namespace {

constexpr pt_fields kIpAddrFields = pt_make_fields(kIpAddr);

constexpr pt_field kNic[] = {
    PT_GROUP("IPAddr", offsetof(Nic, IPAddr), kIpAddrFields),
    PT_GROUP("Netmask", offsetof(Nic, Netmask), kIpAddrFields),
    PT_GROUP("Gateway", offsetof(Nic, Gateway), kIpAddrFields),
    PT_TEXT(Nic, MACAddr, "MACAddr"),
    PT_NUM(Nic, EnableDHCP, "EnableDHCP"),
    PT_NUM(Nic, EnableAutoDNS, "EnableAutoDNS"),
    PT_NUM(Nic, Mtu, "Mtu"),
    PT_NUM(Nic, Interface, "Interface"),
    PT_GROUP("DNS1", offsetof(Nic, DNS1), kIpAddrFields),
    PT_GROUP("DNS2", offsetof(Nic, DNS2), kIpAddrFields),
};
constexpr pt_fields kNicFields = pt_make_fields(kNic);

// The interface list is bounded by the count read so far and counts every
// element child as a slot, whatever its name: the engine's counted list.
constexpr pt_field kEth[] = {
    PT_NUM(Eth, NICCount, "NICCount"),
    PT_B64(Eth, Res, "Res"),
    PT_COUNTED_LIST(Eth, NICs, NICCount, "EthNICs", "Item", kNicFields),
};

constexpr pt_field kWifiNic[] = {
    PT_NUM(Wifi, EnableWifi, "EnableWifi"),
    PT_GROUP("NicCfg", offsetof(Wifi, NicCfg), kNicFields),
};
constexpr pt_fields kWifiNicFields = pt_make_fields(kWifiNic);

constexpr pt_field kWep[] = {
    PT_NUM(Key, Wep.Authentication, "Authentication"),
    PT_NUM(Key, Wep.Active, "Active"),
    PT_NUM(Key, Wep.KeyType, "KeyType"),
    PT_B64(Key, Wep.KeyInfo, "KeyInfo"),
};
constexpr pt_fields kWepFields = pt_make_fields(kWep);
constexpr pt_field kWpaPsk[] = {
    PT_NUM(Key, WpaPsk.EncryptType, "EncryptType"),
    PT_B64(Key, WpaPsk.KeyInfo, "KeyInfo"),
};
constexpr pt_fields kWpaPskFields = pt_make_fields(kWpaPsk);
constexpr pt_field kWpaEap[] = {
    PT_GROUP("ServerIp", offsetof(Key, WpaEap.ServerIp), kIpAddrFields),
    PT_NUM(Key, WpaEap.Port, "Port"),
    PT_B64(Key, WpaEap.KeyInfo, "KeyInfo"),
};
constexpr pt_fields kWpaEapFields = pt_make_fields(kWpaEap);

// "Key" opens at the record's start so that its forms can test `Security`,
// which lies before the key area; each form then counts from the area.
// Reading picks the form by the child's name, never by `Security`.
constexpr size_t kSecurity = offsetof(Wifi, Security);
constexpr size_t kKey = offsetof(Wifi, Key);
constexpr pt_field kKeyForms[] = {
    pt_when(PT_GROUP("Wep", kKey, kWepFields), kSecurity, 1),
    pt_when(PT_GROUP("WpaPsk", kKey, kWpaPskFields), kSecurity, 2),
    pt_when(PT_GROUP("WpaPsk", kKey, kWpaPskFields), kSecurity, 4),
    pt_when(PT_GROUP("WpaEap", kKey, kWpaEapFields), kSecurity, 3),
    pt_when(PT_GROUP("WpaEap", kKey, kWpaEapFields), kSecurity, 5),
};
constexpr pt_fields kKeyFormFields = pt_make_fields(kKeyForms);

constexpr pt_field kWifi[] = {
    PT_GROUP("WifiNIC", 0, kWifiNicFields),     PT_TEXT(Wifi, EssID, "EssID"),
    PT_NUM(Wifi, Security, "Security"),         PT_GROUP("Key", 0, kKeyFormFields),
    PT_NUM(Wifi, WifiLinkMode, "WifiLinkMode"), PT_B64(Wifi, Res, "Res"),
    PT_TEXT(Wifi, apEssID, "apEssID"),          PT_B64(Wifi, apKeyInfo, "apKeyInfo"),
};

// The device's service ports are read as ports, not as numbers cut to 16 bits: a text that
// names no port of 1-65535 (base/port_text.h; blanks around it aside) reads as 0, "no port",
// which the media URL refuses. Kept to the field's width, -1 would read as 65535 and 65537 as
// 1: ports a stream would be opened on and wait for in silence.
int build_port(mxml_node_t* parent, const pt_field* f, const uint8_t* rec) {
    uint16_t port;
    std::memcpy(&port, rec + f->offset, sizeof port);
    return pt_xml_add_number(parent, f->name, port) != nullptr ? 0 : -1;
}

void parse_port(mxml_node_t* element, const pt_field* f, uint8_t* rec, pt_family) {
    const char* text = pt_xml_leaf_text(element);
    if (text == nullptr) return;
    std::string_view t = text;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    const auto port = static_cast<uint16_t>(base::port_number(t));
    std::memcpy(rec + f->offset, &port, sizeof port);
}

constexpr pt_field_hook kPortHook = {build_port, parse_port};

constexpr pt_field port_field(const char* name, uint32_t offset) {
    return pt_field{.name = name, .kind = PT_HOOK, .offset = offset, .hook = &kPortHook};
}

static_assert(sizeof(Service::RtspPort) == 2, "the service ports are 16-bit fields");

constexpr pt_field kService[] = {
    port_field("MsgPort", offsetof(Service, MsgPort)),
    port_field("RtspPort", offsetof(Service, RtspPort)),
    port_field("HttpPort", offsetof(Service, HttpPort)),
    port_field("RtmpPort", offsetof(Service, RtmpPort)),
};

constexpr pt_field kOnvif[] = {
    PT_NUM(Onvif, OnvifRtspPort, "OnvifRtspPort"),
    PT_NUM(Onvif, OnvifRtspAuth, "OnvifRtspAuth"),
    PT_NUM(Onvif, OnvifAuth, "OnvifAuth"),
    PT_NUM(Onvif, OnvifPort, "OnvifPort"),
    PT_B64(Onvif, Res, "Res"),
};

constexpr pt_field kReport[] = {
    PT_TEXT(Report, DistHostIp, "DistHostIp"),
    PT_NUM(Report, DistPort, "DistPort"),
    PT_B64(Report, Res, "Res"),
};

constexpr pt_field kUpnpPort[] = {
    PT_NUM(UpnpPort, Enable, "Enable"),
    PT_NUM(UpnpPort, ExtPort, "ExtPort"),
};
constexpr pt_fields kUpnpPortFields = pt_make_fields(kUpnpPort);

constexpr pt_field kUpnp[] = {
    PT_NUM(Upnp, EnableUpnp, "EnableUpnp"),
    PT_NUM(Upnp, EnableNat, "EnableNat"),
    PT_GROUP("IpAddr", offsetof(Upnp, IpAddr), kIpAddrFields),
    PT_NUM(Upnp, NatMode, "NatMode"),
    PT_NUM(Upnp, RefreshTime, "RefreshTime"),
    PT_GROUP("ExpectMsgPort", offsetof(Upnp, ExpectMsgPort), kUpnpPortFields),
    PT_GROUP("ExpectRtspPort", offsetof(Upnp, ExpectRtspPort), kUpnpPortFields),
    PT_GROUP("ExpectHttpPort", offsetof(Upnp, ExpectHttpPort), kUpnpPortFields),
    PT_GROUP("ExpectRtmpPort", offsetof(Upnp, ExpectRtmpPort), kUpnpPortFields),
};

}  // namespace

PT_CODEC(net_dev_param_net, PT_DEVICE, Eth, kEth);
PT_SECRET_CODEC(net_dev_param_wificfg, PT_DEVICE, Wifi, kWifi);
PT_CODEC(net_dev_param_servicecfg, PT_DEVICE, Service, kService);
PT_CODEC(net_dev_param_onvif_cfg, PT_DEVICE, Onvif, kOnvif);
PT_CODEC(net_dev_param_active_report_cfg, PT_DEVICE, Report, kReport);
PT_CODEC(net_dev_param_upnp_cfg, PT_DEVICE, Upnp, kUpnp);
