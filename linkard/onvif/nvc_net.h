#pragma once
// ONVIF device service: network settings, device information and the clock.
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "onvif/nvc_device.h"

struct nvc_ip_info {
    char interface_name[64];
    char ip_addr[64];
    char mac[64];
    char mask[64];
    char gateway[64];
    char dns1[64];
    char dns2[64];
    uint8_t dhcp_enable;
    uint8_t dns_auto_enable;
};

struct nvc_net_info {
    nvc_ip_info ip_info;
    char ntp_server[64];
    uint16_t http_port;
    uint16_t data_port;  // RTSP
    uint16_t cmd_port;   // never read or written
};

struct nvc_device_info {
    char manufacturer[256];
    char model[256];
    char firmware_version[256];
    char serial_number[256];
    char hardware_id[256];
};

struct nvc_system_time {
    int32_t year, month, day, hour, minute, second;
    char tz[256];
};

int nvc_get_net_info(nvc_device* device, nvc_net_info* info);
int nvc_set_net_info(const nvc_net_info* info, nvc_device* device);
// The device's NTP server alone (GetNTP; SetNTP), an IPv4 or IPv6 address or a DNS name.
// The read gives the first server the device uses ("" for none, or for a name that does not
// fit `size`). The write names `server` as the one manual server (none for "") and stops
// taking servers from DHCP; a name goes out as a name, never looked up. A text that is
// neither an address nor a host name is refused with NVC_ERR_ARG before anything is sent.
int nvc_get_ntp_server(nvc_device* device, char* server, size_t size);
int nvc_set_ntp_server(nvc_device* device, const char* server);
int nvc_get_device_info(nvc_device* device, nvc_device_info* info);
int nvc_get_system_time(nvc_device* device, nvc_system_time* t);
int nvc_set_system_time(nvc_device* device, nvc_system_time* t);

int __nvc_get_net_info(const char* ip, int port, nvc_net_info* info, nvc_device* device);
int __nvc_set_net_info(const nvc_net_info* info, const char* ip, int port, nvc_device* device);
int __nvc_get_system_time(const char* ip, int port, nvc_system_time* t, nvc_device* device);
int __nvc_set_system_time(const char* ip, int port, nvc_system_time* t, nvc_device* device);

// Prefix length to dotted mask in `text` of `size` bytes (16 hold every mask): 0, or -1
// above 32 or when the mask does not fit (the text is then empty; nothing past `size` is
// written).
int nvc_get_submask_from_masklen(unsigned int len, char* text, size_t size = 16);
// Dotted mask to prefix length: -1 for an empty or malformed text or a non-contiguous mask.
int nvc_get_masklen_from_submask(const char* text);
time_t nvc_make_time(int year, int month, int day, int hour, int minute, int second);
void nvc_split_utc_time(time_t t, int* year, int* month, int* day, int* hour, int* minute,
                        int* second);

void nvc_net_info_print(const nvc_net_info* info);
