// Layout checks of the public records: the byte-exact ones whole, the ones
// holding pointers by their pointer-free prefix and the regions the device's
// answers are copied over.
#pragma once

#include <cstddef>

#include "NET_CU_API.h"

// The message is the field's own text, nested paths such as EthCfg.NICs[0].IPAddr included, so a
// failed build names the field that moved.
#define NETCU_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #field)

// The three entries differ only in what precedes Property: from there to the end each has 72 bytes
// (88 - 16, 92 - 20, 84 - 12).
static_assert(sizeof(_NET_CU_RECORD_ENTRY) == 88);
static_assert(sizeof(_NET_CU_RECORD_ENTRY_V2) == 92);
static_assert(sizeof(_NET_CU_PIC_ENTRY) == 84);
NETCU_AT(_NET_CU_RECORD_ENTRY, Property, 16);
NETCU_AT(_NET_CU_RECORD_ENTRY_V2, Property, 20);
NETCU_AT(_NET_CU_PIC_ENTRY, Property, 12);
static_assert(sizeof(_NET_CU_DEV_CONTROL) == 8);
static_assert(sizeof(_NET_DEV_PTZ_CTRL) == 44);
NETCU_AT(_NET_DEV_PTZ_CTRL, A, 12);
NETCU_AT(_NET_DEV_PTZ_CTRL, B, 16);
NETCU_AT(_NET_DEV_PTZ_CTRL, Name, 20);
static_assert(sizeof(_NET_CU_LAN_NIC) == 344);
NETCU_AT(_NET_CU_LAN_NIC, MACAddr, 192);
NETCU_AT(_NET_CU_LAN_NIC, EnableDHCP, 212);
NETCU_AT(_NET_CU_LAN_NIC, DNS1, 216);
NETCU_AT(_NET_CU_LAN_NIC, DNS2, 280);
// The two NICs fill the record after its first 4 bytes: 4 + 2 * 344 = 692. Alignment 1 lets it lie
// at any offset, such as 114 in _NET_CU_SET_DEV_INFO, without padding before it.
static_assert(sizeof(_NET_CU_LAN_ETHCFG) == 692 && alignof(_NET_CU_LAN_ETHCFG) == 1);
NETCU_AT(_NET_CU_LAN_ETHCFG, NICs, 4);
static_assert(sizeof(_NET_CU_SEARCH_RESULT) == 1276);
NETCU_AT(_NET_CU_SEARCH_RESULT, Text1, 64);
NETCU_AT(_NET_CU_SEARCH_RESULT, Text4, 160);
NETCU_AT(_NET_CU_SEARCH_RESULT, Source, 192);
NETCU_AT(_NET_CU_SEARCH_RESULT, DevType, 194);
NETCU_AT(_NET_CU_SEARCH_RESULT, DevFlag, 195);
NETCU_AT(_NET_CU_SEARCH_RESULT, Carried, 196);
NETCU_AT(_NET_CU_SEARCH_RESULT, EthCfg, 228);
// Offsets inside the nested record are sums: EthCfg at 228 plus 4 gives the first NIC at 232, its
// MACAddr is at 232 + 192 = 424, and the second NIC follows at 232 + 344 = 576.
NETCU_AT(_NET_CU_SEARCH_RESULT, EthCfg.NICs[0].IPAddr, 232);
NETCU_AT(_NET_CU_SEARCH_RESULT, EthCfg.NICs[0].Netmask, 296);
NETCU_AT(_NET_CU_SEARCH_RESULT, EthCfg.NICs[0].MACAddr, 424);
NETCU_AT(_NET_CU_SEARCH_RESULT, EthCfg.NICs[1], 576);
// EthCfg ends exactly here, at 228 + 692 = 920.
NETCU_AT(_NET_CU_SEARCH_RESULT, EnableWifi, 920);
NETCU_AT(_NET_CU_SEARCH_RESULT, Wifi, 924);
NETCU_AT(_NET_CU_SEARCH_RESULT, Wifi.MACAddr, 1116);
NETCU_AT(_NET_CU_SEARCH_RESULT, MsgPort, 1268);
NETCU_AT(_NET_CU_SEARCH_RESULT, RtmpPort, 1274);
static_assert(sizeof(_NET_CU_SET_DEV_INFO) == 1164);
NETCU_AT(_NET_CU_SET_DEV_INFO, UserName, 64);
NETCU_AT(_NET_CU_SET_DEV_INFO, Password, 96);
NETCU_AT(_NET_CU_SET_DEV_INFO, Protocol, 112);
// Not a multiple of 4: a member added to EthCfg with a stricter alignment would move it and
// everything after it.
NETCU_AT(_NET_CU_SET_DEV_INFO, EthCfg, 114);
NETCU_AT(_NET_CU_SET_DEV_INFO, EthCfg.NICs[0].IPAddr.IpV4, 118);
// EthCfg ends at 114 + 692 = 806, so two bytes lie between it and this field.
NETCU_AT(_NET_CU_SET_DEV_INFO, EnableWifi, 808);
NETCU_AT(_NET_CU_SET_DEV_INFO, Wifi, 812);
NETCU_AT(_NET_CU_SET_DEV_INFO, MsgPort, 1156);
NETCU_AT(_NET_CU_SET_DEV_INFO, RtmpPort, 1162);

NETCU_AT(_NET_CU_LOGIN_INFO, Address, 4);
NETCU_AT(_NET_CU_LOGIN_INFO, HostName, 68);
NETCU_AT(_NET_CU_LOGIN_INFO, Port, 324);
NETCU_AT(_NET_CU_LOGIN_INFO, UserName, 326);
NETCU_AT(_NET_CU_LOGIN_INFO, Password, 358);
NETCU_AT(_NET_CU_LOGIN_INFO, VyrFamily, 374);
NETCU_AT(_NET_CU_LOGIN_INFO, TimeoutS, 376);
NETCU_AT(_NET_CU_LOGIN_INFO, P2PId, 380);
// A lower bound, not an exact offset: P2PId keeps at least 32 bytes (412 - 380), while a member
// aligned to 8 bytes could start only at 416.
static_assert(offsetof(_NET_CU_LOGIN_INFO, User) >= 412);

NETCU_AT(_NET_CU_PREVIEW_INFO, StreamType, 4);
NETCU_AT(_NET_CU_PREVIEW_INFO, Transport, 8);
NETCU_AT(_NET_CU_PARAM_QUERY, IndexId, 8);
NETCU_AT(_NET_CU_PARAM_QUERY, Index, 12);
NETCU_AT(_NET_CU_PARAM_SET, ParamId, 4);

// The answer regions: session id, total, page count and 512 entries.
#define NETCU_ANSWER_ROOM(type) \
    (offsetof(type, Entries) + sizeof(((type*)nullptr)->Entries) - offsetof(type, SessionId))
// 12 bytes of counters and the entries: 12 + 512 * 88 = 45068. The V2 and picture answers follow
// the same sum with entries of 92 and 84 bytes, so a changed entry size fails here too.
static_assert(NETCU_ANSWER_ROOM(_NET_CU_RECORD_QUERY) == 45068);
static_assert(NETCU_ANSWER_ROOM(_NET_CU_RECORD_QUERY_V2) == 47116);
static_assert(NETCU_ANSWER_ROOM(_NET_CU_PIC_QUERY) == 43020);
NETCU_AT(_NET_CU_RECORD_QUERY, EndTime, 16);
NETCU_AT(_NET_CU_PIC_QUERY, PicType, 12);

NETCU_AT(_NET_CU_DOWNLOAD_INFO, SavePath, 4);
NETCU_AT(_NET_CU_DOWNLOAD_INFO, Channel, 264);
// The entry starts at 268 in all three download records, though its type differs.
NETCU_AT(_NET_CU_DOWNLOAD_INFO, Entry, 268);
NETCU_AT(_NET_CU_DOWNLOAD_INFO_V2, Entry, 268);
NETCU_AT(_NET_CU_DOWNLOAD_PIC_INFO, Entry, 268);
NETCU_AT(_NET_CU_UPGRADE_INFO, FilePath, 4);
NETCU_AT(_NET_CU_RECORD_PLAY_INFO, BeginTime, 8);
NETCU_AT(_NET_CU_RECORD_PLAY_INFO, EndTime, 16);
NETCU_AT(_NET_CU_DEV_STATE_QUERY, StateType, 4);
