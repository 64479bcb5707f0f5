// Luntro: P2P sessions between a client and a device named by a device id.
//
// The whole boundary of the shared library libluntro.so: the P2P_* engine entry
// points and the older KQKQ_* forwards. Every export returns 0, a handle or a
// count for success and one of the negative ERROR_KQKQ_* codes below for failure.
//
// Life cycle: P2P_Init (or KQKQ_Initialize) once; listen or connect calls, each
// blocking until its session is connected, refused or timed out; reads, writes and
// checks on the handle it returned; P2P_Close for each handle; P2P_DeInit last.
// P2P_Init and P2P_DeInit are called by one thread while no other export runs;
// every other export may be called from several threads at once.
//
// Init string: "<server list>-<anything>"; only the part before the first "-"
// is read. The server list is a text of capital-letter pairs that decodes to
// "N;a.b.c.d;..." (N from 1 to 6 dotted IPv4 addresses, port 32100 each, or the
// port given with LUNTRO_SERVER_PORT in the environment for test networks).
// The init string is configuration: the library never logs it.
//
// Handles are opaque positive numbers (never P2P_ALL_SESSIONS); a handle names
// one session only: once it is closed, the handle is refused with
// ERROR_KQKQ_BAD_HANDLE even after its table slot holds another session, as is
// zero, a negative or any other number the library did not give.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define LUNTRO_API __attribute__((visibility("default")))
#else
#define LUNTRO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Error codes.
#define ERROR_KQKQ_SUCCESSFUL 0
#define ERROR_KQKQ_NOT_INITIALIZED (-1)
#define ERROR_KQKQ_ALREADY_INIT (-2)
#define ERROR_KQKQ_TIMEOUT (-3)
#define ERROR_KQKQ_INVALID_ID (-4)
#define ERROR_KQKQ_BAD_ARGUMENT (-5)
#define ERROR_KQKQ_SERVER_REFUSED (-6)  // a server refused the session for another reason
#define ERROR_KQKQ_BAD_SERVER_LIST (-7)
#define ERROR_KQKQ_ID_PREFIX_REFUSED (-8)
#define ERROR_KQKQ_DEVICE_OFFLINE (-9)  // a server knows no device of that id
#define ERROR_KQKQ_BAD_HANDLE (-11)
#define ERROR_KQKQ_PEER_CLOSED (-12)
#define ERROR_KQKQ_PEER_SILENT (-13)
#define ERROR_KQKQ_NO_CHANNEL (-14)
#define ERROR_KQKQ_PARTIAL_WRITE (-15)
#define ERROR_KQKQ_TABLE_FULL (-17)
#define ERROR_KQKQ_NO_LOCAL_ADDRESS (-18)
#define ERROR_KQKQ_RESOURCES (-22)
#define ERROR_KQKQ_CHANNEL_WRITE (-30)
#define ERROR_KQKQ_SERVER_REFUSED_OTHER (-9031)  // a server's answer that no other code names

// P2P_SessionStatusCheck's handle that asks for every slot of the table.
#define P2P_ALL_SESSIONS 999

// Session roles (SessionInfo.bCorD).
#define P2P_ROLE_CLIENT 0
#define P2P_ROLE_DEVICE 1
#define P2P_ROLE_CLIENT_BY_IP 3
#define P2P_ROLE_GATEWAY_CLIENT 4

// Capacity of the array P2P_NodesLanSearch and KQKQ_Search fill: the caller's
// array must hold this many LanSearchNode entries; further answers are dropped.
#define P2P_LAN_SEARCH_MAX_NODES 64

// NAT types (_netInf.NAT_Type).
#define P2P_NAT_UNKNOWN 0
#define P2P_NAT_RESTRICTED_CONE 1
#define P2P_NAT_PORT_RESTRICTED_CONE 2
#define P2P_NAT_SYMMETRIC 3
#define P2P_NAT_FULL_CONE 4
#define P2P_NAT_MIXED 8

#pragma pack(push, 1)

// An IPv4 socket address as it crosses the boundary: family 2 (host order),
// port and address in network order, 8 zero bytes.
typedef struct P2PSockAddr {
    uint16_t family;
    uint16_t port;
    uint32_t addr;
    uint8_t zero[8];
} P2PSockAddr;

typedef struct SessionInfo {
    int32_t skt;             // the session's UDP socket
    P2PSockAddr remoteAddr;  // device address for a client session, else the client's
    P2PSockAddr lanAddr;     // local LAN address
    P2PSockAddr wanAddr;     // public address as a server reported it (until then the LAN one)
    uint32_t seconds;        // whole seconds since the session's time stamp
    char did[24];            // the peer's device id, "%s-%06d-%s"
    uint8_t bCorD;           // P2P_ROLE_*
    uint8_t netType;         // 0 direct, 1 relayed, 2 direct on the LAN without a ready exchange
    uint8_t reserved[2];
} SessionInfo;

// One channel queue's state (receive or send side).
typedef struct ChannelStatus {
    uint16_t seq;         // next sequence number (send queue: network byte order)
    uint16_t headSeq;     // sequence number of the oldest packet, 0 when empty
    uint16_t tailSeq;     // sequence number of the newest packet, 0 when empty
    uint16_t lastSeq;     // last sequence number inserted (receive queue)
    uint32_t maxPayload;  // largest payload of one packet
    uint32_t totalBytes;  // payload bytes counted in the queue
    uint32_t qMaxSize;    // packet capacity
    uint32_t pNmb;        // packets in the queue
} ChannelStatus;

typedef struct SessionStatus {
    uint16_t reserved0;
    uint16_t channels;  // channel count per session
    uint32_t reserved1;
    SessionInfo info;
    ChannelStatus recv[16];
    ChannelStatus send[16];
} SessionStatus;

typedef struct LanSearchNode {
    char ip[16];   // dotted address text
    char did[24];  // device id text
} LanSearchNode;

typedef struct LanSearchNodeExt {
    char ip[16];
    char did[24];
    char name[32];  // node name, or "old_node" for a device that sent the plain reply
} LanSearchNodeExt;

typedef struct _netInf {
    uint8_t bInternet;     // the hello to the last server went out
    uint8_t bAckReceived;  // a datagram answered the hello
    uint8_t bServerReply;  // set with bAckReceived
    uint8_t NAT_Type;      // P2P_NAT_*
    char MyLanIP[16];
    char MyWanIP[16];
} _netInf;

#pragma pack(pop)

// P2P_* family.
LUNTRO_API int32_t P2P_APIVersionGet(void);
LUNTRO_API int32_t P2P_Break(int32_t kind, const char* did);
LUNTRO_API int32_t P2P_ChannelBufferCheck(int32_t handle, uint8_t channel, uint32_t* writeSize,
                                          uint32_t* readSize);
LUNTRO_API int32_t P2P_ChannelStatusCheck(int32_t handle, uint8_t channel,
                                          ChannelStatus* recvStatus, ChannelStatus* sendStatus);
LUNTRO_API int32_t P2P_Close(int32_t handle, int32_t reserved);
LUNTRO_API int32_t P2P_Connect(const char* did, uint8_t bFlag, uint16_t port, int32_t settimeout);
LUNTRO_API int32_t P2P_ConnectByIP(const char* ipText, const char* did, int32_t settimeout);
LUNTRO_API int32_t P2P_ConnectByServer(const char* did, uint8_t bFlag, uint16_t port,
                                       const char* initString, int32_t settimeout);
LUNTRO_API int32_t P2P_ConnectVgw(const char* did, uint8_t bFlag, uint16_t port,
                                  int32_t settimeout);
LUNTRO_API int32_t P2P_DeInit(void);
LUNTRO_API int32_t P2P_Init(const char* initString, uint32_t maxSessions, uint32_t channels,
                            uint32_t queuePackets, uint32_t reserved, const char* nodeName);
LUNTRO_API int32_t P2P_Listen(const char* did, uint32_t settimeout, uint16_t port, uint8_t bFlag);
LUNTRO_API int32_t P2P_ListenByServer(const char* did, uint32_t settimeout, uint16_t port,
                                      uint8_t bFlag, const char* initString);
LUNTRO_API int32_t P2P_NetDetect(_netInf* netInfo, uint32_t reserved);
LUNTRO_API int32_t P2P_NetDetectByServer(_netInf* netInfo, uint32_t reserved,
                                         const char* serverListText);
// `nodes` holds at least P2P_LAN_SEARCH_MAX_NODES entries.
LUNTRO_API int32_t P2P_NodesLanSearch(LanSearchNode* nodes, uint32_t timeMs);
LUNTRO_API int32_t P2P_NodesLanSearchExt(LanSearchNodeExt* nodes, int32_t maxNodes,
                                         uint32_t timeMs);
LUNTRO_API int32_t P2P_Read(int32_t handle, uint8_t channel, char* buf, int32_t* size,
                            uint32_t timeMs);
LUNTRO_API int32_t P2P_SessionStatusCheck(int32_t handle, SessionStatus* status);
LUNTRO_API int32_t P2P_SuperNode(int32_t onOff, int32_t reserved);
LUNTRO_API int32_t P2P_Write(int32_t handle, uint8_t channel, const char* buf, int32_t size,
                             uint32_t timeMs);

// KQKQ_* family: thin forwards to the P2P_* calls.
LUNTRO_API int32_t KQKQ_GetAPIVersion(void);
LUNTRO_API int32_t KQKQ_QueryDID(void);
LUNTRO_API int32_t KQKQ_Search(uint32_t timeMs, LanSearchNode* nodes);
LUNTRO_API int32_t KQKQ_SearchExt(LanSearchNodeExt* nodes, int32_t maxNodes, uint32_t timeMs);
LUNTRO_API int32_t KQKQ_Initialize(const char* initString);
LUNTRO_API int32_t KQKQ_InitializeExt(const char* initString, uint32_t maxSessions,
                                      uint32_t channels, uint32_t queuePackets, uint32_t reserved,
                                      const char* nodeName);
LUNTRO_API int32_t KQKQ_DeInitialize(void);
LUNTRO_API int32_t KQKQ_NetworkDetect(_netInf* netInfo);
LUNTRO_API int32_t KQKQ_Share_Bandwidth(int32_t onOff);
LUNTRO_API int32_t KQKQ_Listen(const char* did, uint32_t settimeout, uint16_t port, uint8_t bFlag);
LUNTRO_API int32_t KQKQ_Listen_Break(void);
LUNTRO_API int32_t KQKQ_LoginStatus_Check(void);
LUNTRO_API int32_t KQKQ_Connect(const char* did, uint8_t bFlag, uint16_t port);
LUNTRO_API int32_t KQKQ_ConnectVgw(const char* did, uint8_t bFlag, uint16_t port);
LUNTRO_API int32_t KQKQ_ConnectByServer(const char* did, uint8_t bFlag, uint16_t port,
                                        const char* initString);
LUNTRO_API int32_t KQKQ_ConnectByIP(const char* ipText, const char* did);
LUNTRO_API int32_t KQKQ_Connect_Break(void);
LUNTRO_API int32_t KQKQ_Break(const char* did);
LUNTRO_API int32_t KQKQ_Check(int32_t handle, SessionInfo* info);
LUNTRO_API int32_t KQKQ_Close(int32_t handle);
LUNTRO_API int32_t KQKQ_ForceClose(int32_t handle);
LUNTRO_API int32_t KQKQ_Write(int32_t handle, uint8_t channel, const char* buf, int32_t size);
LUNTRO_API int32_t KQKQ_Read(int32_t handle, uint8_t channel, char* buf, int32_t* size,
                             uint32_t timeMs);
LUNTRO_API int32_t KQKQ_Check_Buffer(int32_t handle, uint8_t channel, uint32_t* writeSize,
                                     uint32_t* readSize);

#ifdef __cplusplus
}
#endif
