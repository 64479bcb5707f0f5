// Bodies of the platform registrations (GB28181, second SIP platform), the
// wireless and dial-up links (access-point list, PPPoE, PPP, mobile dial-up)
// and the clock (time, NTP). Passwords travel as plain element text, the
// form the devices expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"
#include "pt_dev_login.h"
#include "pt_settings_net.h"

// The fields of both SIP registrations behind their leading identifiers.
#define PT_SETTINGS_SIP_TAIL \
    char ServerIpAddr[256];  \
    uint16_t ServerPort;     \
    uint16_t LocalMsgPort;   \
    uint8_t Enable;          \
    uint8_t DefStream;       \
    uint8_t ProtocolType;    \
    uint8_t Parental;        \
    int32_t Expires;         \
    int32_t RegInterval;     \
    int32_t Heartbeat;       \
    int32_t TimeOutCnt;      \
    int32_t SecrectAttr;     \
    char MediaCh1ID[32];     \
    char MediaCh2ID[32];     \
    char AlarmCh1ID[32];     \
    char AlarmCh2ID[32];     \
    char Owner[32];          \
    char Maker[32];          \
    char CivilCode[32];      \
    char ParentID[32];       \
    char InstallAddr[32];    \
    int32_t LatiTude;        \
    int32_t LongtiTude;      \
    char Block[32]

// The tail macro omits its last semicolon, so its use ends like an ordinary member declaration.
// The identifiers before it are 80 bytes long, a multiple of 4, which lets the tail's 32-bit
// members fall on their boundaries without padding.
struct _NET_DEV_GB28181_CFG {
    char DeviceId[32];
    char DevicePwd[16];
    char ServerId[32];
    PT_SETTINGS_SIP_TAIL;
};
static_assert(sizeof(_NET_DEV_GB28181_CFG) == 692);
// 80 bytes of identifiers plus the 256-byte server address.
static_assert(offsetof(_NET_DEV_GB28181_CFG, ServerPort) == 336);
static_assert(offsetof(_NET_DEV_GB28181_CFG, Expires) == 344);
// Nine 32-byte texts lie between SecrectAttr and here: 364 + 9 * 32 = 652.
static_assert(offsetof(_NET_DEV_GB28181_CFG, LatiTude) == 652);

// Same as the GB28181 record but for Region, which moves the whole tail by 32 bytes and makes the
// size 692 + 32 = 724. The members are not interchangeable by offset from ServerIpAddr on.
struct _NET_DEV_SIP_B_CFG {
    char DeviceId[32];
    char DevicePwd[16];
    char ServerId[32];
    char Region[32];
    PT_SETTINGS_SIP_TAIL;
};
#undef PT_SETTINGS_SIP_TAIL
static_assert(sizeof(_NET_DEV_SIP_B_CFG) == 724);
static_assert(offsetof(_NET_DEV_SIP_B_CFG, ServerIpAddr) == 112);
static_assert(offsetof(_NET_DEV_SIP_B_CFG, Block) == 692);

struct _NET_DEV_WIFI_AP {
    char EssId[64];
    int32_t Security;
    int32_t Authentication;
    int32_t EncryptType;
    int32_t Quality;
    int32_t BitRate;
};
static_assert(sizeof(_NET_DEV_WIFI_AP) == 84);

// The record has its full size whatever Count says: 4 + 32 * 84 = 2692 bytes. Raising the number
// of slots changes the size and needs the check below changed with it.
struct _NET_DEV_WIFI_APSET {
    uint32_t Count;
    _NET_DEV_WIFI_AP APs[32];
};
static_assert(sizeof(_NET_DEV_WIFI_APSET) == 2692);

// The address pair is a byte array of 64, so it fits between the integers without padding: 4 + 4 +
// 64 + 32 + 16 + 4 + 4 = 128.
struct _NET_DEV_PPPOECFG {
    int32_t EnablePPPOE;
    int32_t NICUsed;
    _NET_DEV_IPADDR IPAddr;
    char UserName[32];
    char Passwd[16];
    int32_t Status;
    int32_t OnlineTime;
};
static_assert(sizeof(_NET_DEV_PPPOECFG) == 128);

// Three address pairs take 192 bytes and the login 48; the four one-byte members then carry Mtu
// from 240 to 244.
struct _NET_DEV_PPPCFG {
    _NET_DEV_IPADDR RemoteIP;
    _NET_DEV_IPADDR LocalIP;
    _NET_DEV_IPADDR LocalNetmask;
    char UserName[32];
    char PassWord[16];
    uint8_t PPPMode;
    uint8_t Redial;
    uint8_t RedialMode;
    uint8_t DataEncrypt;
    int32_t Mtu;
    char TelNumber[32];
};
static_assert(sizeof(_NET_DEV_PPPCFG) == 280);
static_assert(offsetof(_NET_DEV_PPPCFG, Mtu) == 244);

// The pppd and QoS groups are flat here; their elements nest on the wire.
struct _NET_DEV_DIALPARAM {
    uint8_t Enable3G;
    uint8_t DialMethod;
    uint8_t SwitchMethod;
    uint8_t EnaAlarmInDial;
    // Ten bytes after the four switches put OffLineTime at 14 and the first dial member at 16.
    uint8_t Res1[10];
    uint16_t OffLineTime;
    char DialNum[32];  // "PppdParam" starts here
    char UserName[32];
    char Password[16];
    char Apn[32];
    _NET_DEV_IPADDR LocalIp;
    _NET_DEV_IPADDR RemoteIp;
    uint16_t Mtu;
    uint8_t VerifyProtocal;
    // The odd length makes up for the single byte before it: 259 + 25 = 284, an even offset for
    // the 16-bit MaxBitUL. Another length would move the QoS members or add padding.
    uint8_t PppdRes[25];
    uint16_t MaxBitUL;  // "QosParam" starts here
    uint16_t MaxBitDL;
    uint8_t TrafficClass;
    // Fills bytes 289 to 295, so UimNumber starts at 296.
    uint8_t QosRes[7];
    char UimNumber[32];
    // Starts at 328 and completes the 352 bytes. Res1 and Res2 travel directly under the body,
    // unlike the two reserved areas above, which belong to nested groups.
    uint8_t Res2[24];
};
static_assert(sizeof(_NET_DEV_DIALPARAM) == 352);
static_assert(offsetof(_NET_DEV_DIALPARAM, OffLineTime) == 14);
static_assert(offsetof(_NET_DEV_DIALPARAM, Mtu) == 256);
static_assert(offsetof(_NET_DEV_DIALPARAM, MaxBitUL) == 284);
static_assert(offsetof(_NET_DEV_DIALPARAM, UimNumber) == 296);

// The clock record is the one the keep-alive answer carries.
using _NET_DEV_TIME_EX = _NET_DEV_MSG_KEEPALIVE_RSP;

// The server name starts at 8 and ends at 264, leaving three 32-bit members to reach 276.
struct _NET_DEV_NTPCFG {
    int32_t EnableNTP;
    int32_t EnableDST;
    char NTPServer[256];
    int32_t TimeZone;
    int32_t UpdateInterval;
    int32_t WebTimeSync;
};
static_assert(sizeof(_NET_DEV_NTPCFG) == 276);

// These names must be matched by the codec macros in the .cpp; the time body is declared here
// although its record is borrowed from the keep-alive answer.
PT_DECLARE_CODEC(net_dev_param_gb28181_cfg);
PT_DECLARE_CODEC(net_dev_param_sip_b_cfg);
PT_DECLARE_CODEC(net_dev_param_wifi_apset);
PT_DECLARE_CODEC(net_dev_param_pppoecfg);
PT_DECLARE_CODEC(net_dev_param_pppcfg);
PT_DECLARE_CODEC(net_dev_param_dialparam);
PT_DECLARE_CODEC(net_dev_param_time);
PT_DECLARE_CODEC(net_dev_param_ntpcfg);
