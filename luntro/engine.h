// The session engine: the library's settings, the session table, the listen/connect stepping, the
// broadcast listener that answers LAN searches for listening devices, the response thread that
// keeps connected sessions alive and acknowledged, NAT detection and the LAN search exports.
//
// Sessions live in a handle table; every call looks its session up and holds a
// reference while it runs, so a session closed meanwhile stays alive (stopped)
// until that call ends. Lock order: the table's lock (only around Engine_Break's
// test of each session), then the session's state lock. The
// established-session list's lock is taken alone. The
// library's global state is written only by Engine_Init / Engine_DeInit, which
// run while no other export runs.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "base/handle_table.h"
#include "luntro.h"
#include "qel_global.h"

namespace luntro {

struct EngineSettings {
    uint16_t maxSessions = 6;
    uint16_t channels = 8;
    uint16_t queuePackets = 128;
    uint16_t maxPayload = 1024;
    std::string nodeName = "p2p_node";
    int svrNmb = 0;
    sockaddr_in servers[kMaxServers] = {};
};

// Handles (base::HandleTable): the slot in the low 6 bits (the table holds at
// most 64 slots) and the slot's generation above, so a handle kept past its close
// names no later session of the slot. Always positive, never P2P_ALL_SESSIONS,
// and it fits the int32 the exports return.
constexpr unsigned kHandleSlotBits = 6;
base::HandleLayout Engine_HandleLayout(uint32_t slots);

int Engine_Init(const char* initString, uint32_t maxSessions, uint32_t channels,
                uint32_t queuePackets, const char* nodeName);
int Engine_DeInit();
bool Engine_Initialized();
EngineSettings Engine_Settings();

// 0 for a handle that may name a slot of the table (and for 999 when `allowAll`),
// -1 before init, else -11. A stale handle passes here and is refused by the
// per-session calls below, by the table.
int Session_CheckHandle(int handle, bool allowAll = false);

// Listen and connect: `servers` null means the library's. Gives the handle or an error.
int Engine_Open(uint8_t role, uint8_t bFlag, const char* did, uint32_t settimeout,
                const sockaddr_in* servers, int svrNmb, const char* addressText);
int Engine_Break(int kind, const char* did);
int Session_Close(int handle);
int Session_Read(int handle, uint8_t channel, void* buf, size_t n);
int Session_Write(int handle, uint8_t channel, const void* buf, size_t n);
int Session_GetInfo(int handle, SessionInfo& info);
int Session_ChannelStatus(int handle, uint8_t channel, ChannelStatus* recv, ChannelStatus* send,
                          bool& inUse);
int Session_ChannelBuffer(int handle, uint8_t channel, uint32_t* writeSize, uint32_t* readSize);
int Engine_TableSize();
// The handle of the session in slot `index`, 0 (never a handle) when the slot is free.
int Engine_SlotHandle(int index);

// NAT detection from a fresh socket towards `servers`; 0 or -18.
int NetDetect(_netInf& out, int svrNmb, const sockaddr_in* servers);
void Engine_StoreNetInf(const _netInf& in);

int LanSearch(LanSearchNode* nodes, int maxNodes, uint32_t timeMs);
int LanSearchExt(LanSearchNodeExt* nodes, int maxNodes, uint32_t timeMs);

// Where LAN searches go and where the broadcast listener binds (32108); tests
// that cannot own that port change it before Engine_Init.
void Engine_SetLanSearchPort(uint16_t port);

}  // namespace luntro
