// Bodies of the platform messages: next identifiers, recovery host, database backup and recovery,
// resource notices, audit, update path, unique files, machine and run-time information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codec.h"

// Defines the in-memory form of the platform system messages and declares their codecs. Small
// bodies are flat structs, while machine and run-time information are built from section structs
// placed one after another inside a parent. Memory modules, CPU cores and network interfaces are
// fixed arrays with a Count in front, so a body needs no allocation and can be copied whole. The
// static_asserts fix the sizes, and entry types used in lists also export a pt_fields table for
// the parent's table to refer to.
struct pt_msg_getnextid_req {
    char AreaID[24];
    int32_t Type;
};
static_assert(sizeof(pt_msg_getnextid_req) == 28);

struct pt_msg_getnextid_rsp {
    char MCNum[32];
    int32_t ID;
};
static_assert(sizeof(pt_msg_getnextid_rsp) == 36);

struct pt_msg_getrecoveryhost {
    char Host[128];
    int32_t Port;
    char UserName[32];
    // 40 bytes including any terminator, so a null-terminated password has at most 39 characters.
    // pt_msg_sysdbbackup uses the same length.
    char Passwd[40];
};
static_assert(sizeof(pt_msg_getrecoveryhost) == 204);

struct pt_msg_sysdbbackup {
    char Host[128];
    int32_t Port;
    char UserName[32];
    char Passwd[40];
    char FileName[64];
};
static_assert(sizeof(pt_msg_sysdbbackup) == 268);

struct pt_msg_resourceupdated {
    int32_t Resource;
};
static_assert(sizeof(pt_msg_resourceupdated) == 4);

struct pt_msg_systemaudit {
    int32_t DevCount;
    int32_t AVCount;
    int32_t DSCount;
    int32_t AICount;
    int32_t AOCount;
};
static_assert(sizeof(pt_msg_systemaudit) == 20);

struct pt_msg_getsysupdatepath {
    char Dir[1024];
};
static_assert(sizeof(pt_msg_getsysupdatepath) == 1024);

struct pt_msg_sysdbrecovery {
    char FileName[64];
};
static_assert(sizeof(pt_msg_sysdbrecovery) == 64);

struct pt_msg_getuniquefile_req {
    int32_t FileType;
};
static_assert(sizeof(pt_msg_getuniquefile_req) == 4);

// Four texts of 40 bytes, 160 in total. pt_msg_getmachineinfo_mem embeds eight of these, so each
// byte added here costs eight there.
struct pt_mem_item {
    char Size[40];
    char Speed[40];
    char Manufacturer[40];
    char SerialNumber[40];
};
static_assert(sizeof(pt_mem_item) == 160);

struct pt_msg_getmachineinfo_bios {
    char Verdor[40];
    char Version[40];
    char ReleaseDate[40];
};
static_assert(sizeof(pt_msg_getmachineinfo_bios) == 120);

struct pt_msg_getmachineinfo_baseboard {
    char Manufacturer[40];
    char ProductName[40];
};
static_assert(sizeof(pt_msg_getmachineinfo_baseboard) == 80);

struct pt_msg_getmachineinfo_cpu {
    char SocketDesignation[40];
    char Family[40];
    char Cores[40];
    char Manufacturer[40];
    char Version[40];
    char CacheSize[40];
};
static_assert(sizeof(pt_msg_getmachineinfo_cpu) == 240);

// Count must stay between 0 and 8. The size is 4 + 8 * 160 = 1284, and slots from Count upwards
// carry no meaning.
struct pt_msg_getmachineinfo_mem {
    int32_t Count;
    pt_mem_item Mems[8];
};
static_assert(sizeof(pt_msg_getmachineinfo_mem) == 1284);

struct pt_msg_getmachineinfo_disk {
    char DeviceModel[40];
    char SerialNumber[40];
};
static_assert(sizeof(pt_msg_getmachineinfo_disk) == 80);

// The sections are stored by value, so the sizes simply add up: 120 + 80 + 240 + 1284 + 80 = 1804.
// Resizing a section breaks its own assertion and this one too.
struct pt_msg_getmachineinfo {
    pt_msg_getmachineinfo_bios Bios;
    pt_msg_getmachineinfo_baseboard BaseBoard;
    pt_msg_getmachineinfo_cpu CPU;
    pt_msg_getmachineinfo_mem Mem;
    pt_msg_getmachineinfo_disk Disk;
};
static_assert(sizeof(pt_msg_getmachineinfo) == 1804);

// Serves both as the overall figures and as one core's figures in pt_msg_getrtiinfo_cpu.
struct pt_cpu_stat_item {
    int32_t User;
    int32_t System;
    int32_t Nice;
    int32_t Idle;
    int32_t IOWait;
    int32_t HIRQ;
    int32_t SoftIRQ;
};
static_assert(sizeof(pt_cpu_stat_item) == 28);

struct pt_eth_if_item {
    char EthName[16];
    int32_t RxSpeed;
    int32_t RxError;
    int32_t RxDropped;
    int32_t TxSpeed;
    int32_t TxError;
    int32_t TxDropped;
};
static_assert(sizeof(pt_eth_if_item) == 40);

// CPU stands outside the array, so Cores[0] is the first core and not the total. Count must stay
// between 0 and 16, and the size is 28 + 4 + 16 * 28 = 480.
struct pt_msg_getrtiinfo_cpu {
    pt_cpu_stat_item CPU;
    int32_t Count;
    pt_cpu_stat_item Cores[16];
};
static_assert(sizeof(pt_msg_getrtiinfo_cpu) == 480);

struct pt_msg_getrtiinfo_mem {
    int32_t MemTotal;
    int32_t MemFree;
    int32_t Buffers;
    int32_t Cached;
    int32_t Active;
    int32_t Inactive;
    int32_t SwapTotal;
    int32_t SwapFree;
    int32_t SwapCached;
};
static_assert(sizeof(pt_msg_getrtiinfo_mem) == 36);

// Room for 8 interfaces: 4 + 8 * 40 = 324 bytes. A machine with more needs a larger array and new
// assertions here and in pt_msg_getrtiinfo.
struct pt_msg_getrtiinfo_eth {
    int32_t Count;
    pt_eth_if_item Ifs[8];
};
static_assert(sizeof(pt_msg_getrtiinfo_eth) == 324);

struct pt_msg_getrtiinfo {
    pt_msg_getrtiinfo_cpu CPU;
    pt_msg_getrtiinfo_mem Mem;
    pt_msg_getrtiinfo_eth Eth;
};
static_assert(sizeof(pt_msg_getrtiinfo) == 840);

// Only the three list entry types are exported. The tables of the single sections stay private to
// the source file.
extern const pt_fields pt_mem_item_fields;
extern const pt_fields pt_cpu_stat_item_fields;
extern const pt_fields pt_eth_if_item_fields;

PT_DECLARE_CODEC(msg_getnextid_req);
PT_DECLARE_CODEC(msg_getnextid_rsp);
PT_DECLARE_CODEC(msg_getrecoveryhost);
PT_DECLARE_CODEC(msg_sysdbbackup);
PT_DECLARE_CODEC(msg_resourceupdated);
PT_DECLARE_CODEC(msg_systemaudit);
PT_DECLARE_CODEC(msg_getsysupdatepath);
PT_DECLARE_CODEC(msg_sysdbrecovery);
PT_DECLARE_CODEC(msg_getuniquefile_req);
PT_DECLARE_CODEC(msg_getmachineinfo);
PT_DECLARE_CODEC(msg_getrtiinfo);
