// Bodies of the device's own settings and of the servers it talks to: base
// and power configuration, alarm host, platform registration, FTP upload,
// SMTP, DDNS and HTTP server. The passwords travel as plain element text,
// the form the devices expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// The member order fixes the offsets that the tables in the .cpp take with offsetof. The members
// from DevIRId to Res form one nested element in the message, though they are flat here.
struct _NET_DEV_BASECFG {
    char DevName[32];
    uint8_t Language;
    uint8_t VideoMode;
    uint8_t RecordRecycle;
    uint8_t VoMode;
    int32_t DevIRId;  // the recorder group starts here
    uint8_t StandbyTime;
    uint8_t BootGuide;
    uint8_t MainVideoOut;
    uint8_t MainResolution;
    uint8_t AuxEnable;
    uint8_t AuxResolution;
    uint8_t UdpCapStream;
    // One byte at 47 closes the recorder group, so that InVolume starts at 48.
    uint8_t Res[1];
    uint8_t InVolume;
    uint8_t OutVolume;
    uint8_t GSensorLevel;
    uint8_t AudioTipsMask;
};
static_assert(sizeof(_NET_DEV_BASECFG) == 52);
static_assert(offsetof(_NET_DEV_BASECFG, DevIRId) == 36);
static_assert(offsetof(_NET_DEV_BASECFG, Res) == 47);

// 4 + 1 + 27 = 32 bytes; a new one-byte setting has to be taken out of Res to keep that size.
struct _NET_DEV_POWER_CFG {
    int32_t DelaySec;
    uint8_t Enable;
    uint8_t Res[27];
};
static_assert(sizeof(_NET_DEV_POWER_CFG) == 32);

// Host ends at 4 + 256 = 260, and the two 16-bit members after it bring Protol to 264, a multiple
// of 4, so no padding arises.
struct _NET_DEV_ALARMHOST_CFG {
    int32_t Enable;
    char Host[256];
    uint16_t Port;
    uint16_t Type;
    int32_t Protol;
};
static_assert(sizeof(_NET_DEV_ALARMHOST_CFG) == 268);
static_assert(offsetof(_NET_DEV_ALARMHOST_CFG, Protol) == 264);

struct _NET_DEV_CMS_CFG {
    int32_t Enable;
    char PuId[32];
    char PuAC[32];
    char CmsIP[256];
    char MdsIP[256];
    // The preceding members take 4 + 32 + 32 + 256 + 256 = 580 bytes; the four 16-bit members from
    // here fill the record to 588.
    uint16_t CmsPort;
    uint16_t MdsPort;
    uint16_t TransProtol;
    uint16_t State;
};
static_assert(sizeof(_NET_DEV_CMS_CFG) == 588);
static_assert(offsetof(_NET_DEV_CMS_CFG, CmsPort) == 580);

// No member is wider than 16 bits, so the record aligns to 2 and can end at 834. A 32-bit member
// would raise the alignment to 4 and bring in padding, which the size check would catch.
struct _NET_DEV_FTPUPLOAD_CFG {
    char IpAddr[256];
    uint16_t Port;
    char UserName[32];
    // Starts at 256 + 2 + 32 = 290 and holds 16 bytes, half the room of the user name.
    char PassWord[16];
    uint8_t DirLevel;
    uint8_t TopDirMode;
    uint8_t SubDirMode;
    uint8_t EnableAnony;
    char TopCustomDir[260];
    char SubCustomDir[260];
    uint8_t EnableSSL;
    uint8_t EnableConnKeep;
    uint16_t Keepalive;
};
static_assert(sizeof(_NET_DEV_FTPUPLOAD_CFG) == 834);
static_assert(offsetof(_NET_DEV_FTPUPLOAD_CFG, PassWord) == 290);
static_assert(offsetof(_NET_DEV_FTPUPLOAD_CFG, Keepalive) == 832);

// The sender's name and password sit between the sender and recipient addresses: 256 + 2 + 2 + 256
// + 32 puts FromPassWord at 548, and the three recipients start at 564.
struct _NET_DEV_SMTP_CFG {
    char IpAddr[256];
    uint16_t Port;
    uint16_t SSLEnable;
    char FromAddr[256];
    char FromUserName[32];
    char FromPassWord[16];
    char ToAddr1[256];
    char ToAddr2[256];
    char ToAddr3[256];
};
static_assert(sizeof(_NET_DEV_SMTP_CFG) == 1332);
static_assert(offsetof(_NET_DEV_SMTP_CFG, FromPassWord) == 548);

struct _NET_DEV_DDNS_CFG {
    char Account[32];
    char UserName[32];
    char PassWord[16];
    uint16_t Enable;
    uint16_t Type;
    uint16_t Port;
    uint16_t UpdateInterval;
};
static_assert(sizeof(_NET_DEV_DDNS_CFG) == 88);

// The texts take 304 bytes, then two 16-bit and two 8-bit members reach 310, and Res rounds the
// record up to 312.
struct _NET_DEV_HTTP_CFG {
    char Server[256];
    char UserName[32];
    char PassWord[16];
    uint16_t Port;
    uint16_t Keepalive;
    uint8_t Enable;
    uint8_t Protocol;
    uint8_t Res[2];
};
static_assert(sizeof(_NET_DEV_HTTP_CFG) == 312);
static_assert(offsetof(_NET_DEV_HTTP_CFG, Port) == 304);

// A declaration looks the same whether the .cpp defines the body with PT_CODEC or PT_SECRET_CODEC,
// so that choice has to be looked up there.
PT_DECLARE_CODEC(net_dev_param_basecfg);
PT_DECLARE_CODEC(net_dev_param_power_cfg);
PT_DECLARE_CODEC(net_dev_param_alarmhost_cfg);
PT_DECLARE_CODEC(net_dev_param_cms_cfg);
PT_DECLARE_CODEC(net_dev_param_ftpupload_cfg);
PT_DECLARE_CODEC(net_dev_param_smtp_cfg);
PT_DECLARE_CODEC(net_dev_param_ddns_cfg);
PT_DECLARE_CODEC(net_dev_param_http_cfg);
