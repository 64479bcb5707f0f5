// Bodies of the network parameters: wired interfaces, Wi-Fi, service ports,
// ONVIF service, active report and UPnP port mapping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// An address pair; travels as an element holding "IpV4" and "IpV6".
struct _NET_DEV_IPADDR {
    char IpV4[16];
    char IpV6[48];
};
static_assert(sizeof(_NET_DEV_IPADDR) == 64);

struct _NET_DEV_NICCFG {
    _NET_DEV_IPADDR IPAddr;
    _NET_DEV_IPADDR Netmask;
    _NET_DEV_IPADDR Gateway;
    char MACAddr[20];
    uint8_t EnableDHCP;
    uint8_t EnableAutoDNS;
    uint8_t Mtu;
    uint8_t Interface;
    _NET_DEV_IPADDR DNS1;
    _NET_DEV_IPADDR DNS2;
};
static_assert(sizeof(_NET_DEV_NICCFG) == 344);
static_assert(offsetof(_NET_DEV_NICCFG, MACAddr) == 192);
static_assert(offsetof(_NET_DEV_NICCFG, EnableDHCP) == 212);
static_assert(offsetof(_NET_DEV_NICCFG, DNS1) == 216);
static_assert(offsetof(_NET_DEV_NICCFG, DNS2) == 280);

// The three bytes after the count are the record's own reserved bytes, so the
// interfaces start at 4: the LAN set-information body embeds this record at
// its offset 114, then two reserved bytes, and finds its Wi-Fi switch at 808.
struct _NET_DEV_ETHCFG {
    uint8_t NICCount;
    uint8_t Res[3];
    _NET_DEV_NICCFG NICs[2];
};
static_assert(sizeof(_NET_DEV_ETHCFG) == 692);
static_assert(offsetof(_NET_DEV_ETHCFG, Res) == 1);
static_assert(offsetof(_NET_DEV_ETHCFG, NICs) == 4);
static_assert(offsetof(_NET_DEV_ETHCFG, NICs[1]) == 348);
static_assert(alignof(_NET_DEV_ETHCFG) == 1);

// One key area; the form that `Security` names starts at its first byte.
union _NET_DEV_WIFI_KEY {
    struct {
        int32_t Authentication;
        int32_t Active;
        int32_t KeyType;
        uint8_t KeyInfo[64];
    } Wep;
    struct {
        int32_t EncryptType;
        uint8_t KeyInfo[64];
    } WpaPsk;
    struct {
        _NET_DEV_IPADDR ServerIp;
        int32_t Port;
        uint8_t KeyInfo[64];
    } WpaEap;
};
static_assert(sizeof(_NET_DEV_WIFI_KEY) == 132);
static_assert(offsetof(_NET_DEV_WIFI_KEY, WpaEap.KeyInfo) == 68);

struct _NET_DEV_WIFICFG {
    int32_t EnableWifi;
    _NET_DEV_NICCFG NicCfg;
    char EssID[64];
    int32_t Security;
    _NET_DEV_WIFI_KEY Key;
    uint8_t WifiLinkMode;
    uint8_t Res[3];
    char apEssID[64];
    uint8_t apKeyInfo[64];
};
static_assert(sizeof(_NET_DEV_WIFICFG) == 680);
static_assert(offsetof(_NET_DEV_WIFICFG, EssID) == 348);
static_assert(offsetof(_NET_DEV_WIFICFG, Security) == 412);
static_assert(offsetof(_NET_DEV_WIFICFG, Key) == 416);
static_assert(offsetof(_NET_DEV_WIFICFG, WifiLinkMode) == 548);
static_assert(offsetof(_NET_DEV_WIFICFG, apEssID) == 552);
static_assert(offsetof(_NET_DEV_WIFICFG, apKeyInfo) == 616);

struct _NET_DEV_SERVICECFG {
    uint16_t MsgPort;
    uint16_t RtspPort;
    uint16_t HttpPort;
    uint16_t RtmpPort;
};
static_assert(sizeof(_NET_DEV_SERVICECFG) == 8);

struct _NET_DEV_ONVIF_CFG {
    uint16_t OnvifRtspPort;
    uint16_t OnvifRtspAuth;
    uint16_t OnvifAuth;
    uint16_t OnvifPort;
    uint8_t Res[24];
};
static_assert(sizeof(_NET_DEV_ONVIF_CFG) == 32);

struct _NET_DEV_ACTIVE_REPORT_CFG {
    char DistHostIp[128];
    uint16_t DistPort;
    uint8_t Res[126];
};
static_assert(sizeof(_NET_DEV_ACTIVE_REPORT_CFG) == 256);
static_assert(offsetof(_NET_DEV_ACTIVE_REPORT_CFG, Res) == 130);

struct _NET_DEV_UPNP_PORT {
    uint16_t Enable;
    uint16_t ExtPort;
};

struct _NET_DEV_UPNP_CFG {
    uint16_t EnableUpnp;
    uint16_t EnableNat;
    _NET_DEV_IPADDR IpAddr;
    uint16_t NatMode;
    uint16_t RefreshTime;
    _NET_DEV_UPNP_PORT ExpectMsgPort;
    _NET_DEV_UPNP_PORT ExpectRtspPort;
    _NET_DEV_UPNP_PORT ExpectHttpPort;
    _NET_DEV_UPNP_PORT ExpectRtmpPort;
};
static_assert(sizeof(_NET_DEV_UPNP_CFG) == 88);
static_assert(offsetof(_NET_DEV_UPNP_CFG, NatMode) == 68);
static_assert(offsetof(_NET_DEV_UPNP_CFG, ExpectRtmpPort) == 84);

// The address pair's fields, for any record that embeds one.
extern const pt_fields pt_settings_ipaddr_fields;

PT_DECLARE_CODEC(net_dev_param_net);
PT_DECLARE_CODEC(net_dev_param_wificfg);
PT_DECLARE_CODEC(net_dev_param_servicecfg);
PT_DECLARE_CODEC(net_dev_param_onvif_cfg);
PT_DECLARE_CODEC(net_dev_param_active_report_cfg);
PT_DECLARE_CODEC(net_dev_param_upnp_cfg);
