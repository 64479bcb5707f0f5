// The exported boundary: P2P_* entry points and the KQKQ_* forwards.
#include "luntro.h"

#include <cstddef>

static_assert(sizeof(P2PSockAddr) == 16);
static_assert(sizeof(SessionInfo) == 84 && offsetof(SessionInfo, seconds) == 52 &&
              offsetof(SessionInfo, did) == 56 && offsetof(SessionInfo, bCorD) == 80);
static_assert(sizeof(ChannelStatus) == 24);
static_assert(sizeof(SessionStatus) == 860 && offsetof(SessionStatus, info) == 8 &&
              offsetof(SessionStatus, recv) == 92 && offsetof(SessionStatus, send) == 476);
static_assert(sizeof(LanSearchNode) == 40 && sizeof(LanSearchNodeExt) == 72);
static_assert(sizeof(_netInf) == 36);

// Not built yet: every call that needs the engine fails as an uninitialised library does.
extern "C" {

int32_t P2P_APIVersionGet(void) { return 0x110C0B01; }
int32_t P2P_Break(int32_t, const char*) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_ChannelBufferCheck(int32_t, uint8_t, uint32_t*, uint32_t*) {
    return ERROR_KQKQ_NOT_INITIALIZED;
}
int32_t P2P_ChannelStatusCheck(int32_t, uint8_t, ChannelStatus*, ChannelStatus*) {
    return ERROR_KQKQ_NOT_INITIALIZED;
}
int32_t P2P_Close(int32_t, int32_t) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_Connect(const char*, uint8_t, uint16_t, int32_t) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_ConnectByIP(const char*, const char*, int32_t) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_ConnectByServer(const char*, uint8_t, uint16_t, const char*, int32_t) {
    return ERROR_KQKQ_NOT_INITIALIZED;
}
int32_t P2P_ConnectVgw(const char*, uint8_t, uint16_t, int32_t) {
    return ERROR_KQKQ_NOT_INITIALIZED;
}
int32_t P2P_DeInit(void) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_Init(const char*, uint32_t, uint32_t, uint32_t, uint32_t, const char*) {
    return ERROR_KQKQ_RESOURCES;
}
int32_t P2P_Listen(const char*, uint32_t, uint16_t, uint8_t) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_ListenByServer(const char*, uint32_t, uint16_t, uint8_t, const char*) {
    return ERROR_KQKQ_NOT_INITIALIZED;
}
int32_t P2P_NetDetect(_netInf*, uint32_t) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_NetDetectByServer(_netInf*, uint32_t, const char*) {
    return ERROR_KQKQ_NOT_INITIALIZED;
}
int32_t P2P_NodesLanSearch(LanSearchNode*, uint32_t) { return ERROR_KQKQ_BAD_ARGUMENT; }
int32_t P2P_NodesLanSearchExt(LanSearchNodeExt*, int32_t, uint32_t) {
    return ERROR_KQKQ_BAD_ARGUMENT;
}
int32_t P2P_Read(int32_t, uint8_t, char*, int32_t* size, uint32_t) {
    if (size) *size = 0;
    return ERROR_KQKQ_NOT_INITIALIZED;
}
int32_t P2P_SessionStatusCheck(int32_t, SessionStatus*) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_SuperNode(int32_t, int32_t) { return ERROR_KQKQ_NOT_INITIALIZED; }
int32_t P2P_Write(int32_t, uint8_t, const char*, int32_t, uint32_t) {
    return ERROR_KQKQ_NOT_INITIALIZED;
}

int32_t KQKQ_GetAPIVersion(void) { return P2P_APIVersionGet(); }
int32_t KQKQ_QueryDID(void) { return 0; }
int32_t KQKQ_Search(uint32_t timeMs, LanSearchNode* nodes) {
    return P2P_NodesLanSearch(nodes, timeMs);
}
int32_t KQKQ_SearchExt(LanSearchNodeExt* nodes, int32_t maxNodes, uint32_t timeMs) {
    return P2P_NodesLanSearchExt(nodes, maxNodes, timeMs);
}
int32_t KQKQ_Initialize(const char* initString) {
    return P2P_Init(initString, 32, 8, 128, 1024, "newAPI");
}
int32_t KQKQ_InitializeExt(const char* initString, uint32_t maxSessions, uint32_t channels,
                           uint32_t queuePackets, uint32_t reserved, const char* nodeName) {
    return P2P_Init(initString, maxSessions, channels, queuePackets, reserved, nodeName);
}
int32_t KQKQ_DeInitialize(void) { return P2P_DeInit(); }
int32_t KQKQ_NetworkDetect(_netInf* netInfo) { return P2P_NetDetect(netInfo, 3000); }
int32_t KQKQ_Share_Bandwidth(int32_t onOff) { return P2P_SuperNode(onOff, 1); }
int32_t KQKQ_Listen(const char* did, uint32_t settimeout, uint16_t port, uint8_t bFlag) {
    return P2P_Listen(did, settimeout, port, bFlag);
}
int32_t KQKQ_Listen_Break(void) {
    int32_t r = P2P_Break(2, nullptr);
    return r < 0 ? r : 0;
}
int32_t KQKQ_LoginStatus_Check(void) { return 0; }
int32_t KQKQ_Connect(const char* did, uint8_t bFlag, uint16_t port) {
    return P2P_Connect(did, bFlag, port, 20);
}
int32_t KQKQ_ConnectVgw(const char* did, uint8_t bFlag, uint16_t port) {
    return P2P_ConnectVgw(did, bFlag, port, 10);
}
int32_t KQKQ_ConnectByServer(const char* did, uint8_t bFlag, uint16_t port,
                             const char* initString) {
    return P2P_ConnectByServer(did, bFlag, port, initString, 20);
}
int32_t KQKQ_ConnectByIP(const char* ipText, const char* did) {
    return P2P_ConnectByIP(ipText, did, 10);
}
int32_t KQKQ_Connect_Break(void) {
    int32_t r = P2P_Break(1, nullptr);
    return r < 0 ? r : 0;
}
int32_t KQKQ_Break(const char* did) {
    int32_t r = P2P_Break(0, did);
    return r < 0 ? r : 0;
}
int32_t KQKQ_Check(int32_t handle, SessionInfo* info) {
    if (handle == P2P_ALL_SESSIONS) return ERROR_KQKQ_BAD_HANDLE;
    SessionStatus local{};
    int32_t r = P2P_SessionStatusCheck(handle, &local);
    if (r >= 0 && info) *info = local.info;
    return r;
}
int32_t KQKQ_Close(int32_t handle) { return P2P_Close(handle, 1); }
int32_t KQKQ_ForceClose(int32_t handle) { return P2P_Close(handle, 1); }
int32_t KQKQ_Write(int32_t handle, uint8_t channel, const char* buf, int32_t size) {
    int32_t r = P2P_Write(handle, channel, buf, size, 1000);
    return (r <= 0 || r == size) ? r : ERROR_KQKQ_PARTIAL_WRITE;
}
int32_t KQKQ_Read(int32_t handle, uint8_t channel, char* buf, int32_t* size, uint32_t timeMs) {
    return P2P_Read(handle, channel, buf, size, timeMs);
}
int32_t KQKQ_Check_Buffer(int32_t handle, uint8_t channel, uint32_t* writeSize,
                          uint32_t* readSize) {
    return P2P_ChannelBufferCheck(handle, channel, writeSize, readSize);
}

}  // extern "C"
