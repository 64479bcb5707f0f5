// The exported boundary: P2P_* entry points and the KQKQ_* forwards.
#include "luntro.h"

#include <cstddef>

// These checks pin the layout of structures shared with callers across the C boundary. If one
// fails, a field has moved, and programs built against the old layout would misread it.
static_assert(sizeof(P2PSockAddr) == 16);
static_assert(sizeof(SessionInfo) == 84 && offsetof(SessionInfo, seconds) == 52 &&
              offsetof(SessionInfo, did) == 56 && offsetof(SessionInfo, bCorD) == 80);
static_assert(sizeof(ChannelStatus) == 24);
// The status holds 16 entries each way: 92 + 16 * 24 = 476, and 476 + 16 * 24 = 860. Engine_Init
// accepts at most 16 channels, so loops over the channel count stay inside the arrays.
static_assert(sizeof(SessionStatus) == 860 && offsetof(SessionStatus, info) == 8 &&
              offsetof(SessionStatus, recv) == 92 && offsetof(SessionStatus, send) == 476);
static_assert(sizeof(LanSearchNode) == 40 && sizeof(LanSearchNodeExt) == 72);
static_assert(sizeof(_netInf) == 36);

#include <chrono>
#include <cstring>
#include <thread>

#include "engine.h"
#include "qel_global.h"

using namespace luntro;

namespace {
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads at most max + 1 characters, so an overlong or unterminated text is refused without being
// scanned to its end. Null is refused as well.
bool did_fits(const char* did, size_t max) { return did && strnlen(did, max + 1) <= max; }
}  // namespace

extern "C" {

int32_t P2P_APIVersionGet(void) { return 0x110C0B01; }

// A result of zero or more is the number of sessions examined, not the number stopped.
int32_t P2P_Break(int32_t kind, const char* did) { return Engine_Break(kind, did); }

int32_t P2P_ChannelBufferCheck(int32_t handle, uint8_t channel, uint32_t* writeSize,
                               uint32_t* readSize) {
    int r = Session_CheckHandle(handle);
    if (r < 0) return r;
    return Session_ChannelBuffer(handle, channel, writeSize, readSize);
}

// A channel below the configured count reports that one channel. Any higher number asks for all of
// them, and the two pointers must then be arrays with an entry per channel, though either may be
// null.
int32_t P2P_ChannelStatusCheck(int32_t handle, uint8_t channel, ChannelStatus* recvStatus,
                               ChannelStatus* sendStatus) {
    int r = Session_CheckHandle(handle);
    if (r < 0) return r;
    bool inUse = false;
    uint32_t channels = Engine_Settings().channels;
    if (channel < channels)
        return Session_ChannelStatus(handle, channel, recvStatus, sendStatus, inUse);
    // With nowhere to write, only the handle is looked up: a known session gives the argument
    // error, an unknown one the handle error.
    if (!recvStatus && !sendStatus) {
        r = Session_ChannelStatus(handle, 0, nullptr, nullptr, inUse);
        return inUse ? ERROR_KQKQ_BAD_ARGUMENT : r;
    }
    for (uint32_t c = 0; c < channels; ++c) {
        r = Session_ChannelStatus(handle, uint8_t(c), recvStatus ? &recvStatus[c] : nullptr,
                                  sendStatus ? &sendStatus[c] : nullptr, inUse);
        // The handle is looked up again for each channel, so a session closed halfway through ends
        // the call with the handle error.
        if (!inUse) return r;
        if (r < 0) break;
    }
    return int32_t(channels);
}

int32_t P2P_Close(int32_t handle, int32_t) {
    int r = Session_CheckHandle(handle);
    if (r < 0) return r;
    return Session_Close(handle);
}

int32_t P2P_Connect(const char* did, uint8_t bFlag, uint16_t, int32_t settimeout) {
    if (!Engine_Initialized()) return ERROR_KQKQ_NOT_INITIALIZED;
    // The raw text may have 24 characters, but Engine_Open accepts at most 20 after normalizing,
    // so a longer text passes only if normalizing shortens it.
    if (!did_fits(did, 24)) return ERROR_KQKQ_INVALID_ID;
    // A negative timeout becomes 0; cast directly to unsigned it would turn into a wait of many
    // years.
    return Engine_Open(P2P_ROLE_CLIENT, bFlag, did, uint32_t(std::max(settimeout, 0)), nullptr, 0,
                       nullptr);
}

int32_t P2P_ConnectByIP(const char* ipText, const char* did, int32_t settimeout) {
    if (!Engine_Initialized()) return ERROR_KQKQ_NOT_INITIALIZED;
    if (!ipText || strnlen(ipText, 25) > 24 || !ipText[0] || ipText[0] == '\n' ||
        QEL_ChkIPLegal(ipText) != 0) {
        return ERROR_KQKQ_BAD_SERVER_LIST;
    }
    sockaddr_in probe;
    // A trial parse whose result is dropped, so bad text is refused before a slot is taken. The
    // session steps parse the text again with the real default port.
    if (!ParseAddr(ipText, 0, probe)) return ERROR_KQKQ_BAD_SERVER_LIST;
    if (!did_fits(did, 24)) return ERROR_KQKQ_INVALID_ID;
    return Engine_Open(P2P_ROLE_CLIENT_BY_IP, 2, did, uint32_t(std::max(settimeout, 0)), nullptr, 0,
                       ipText);
}

int32_t P2P_ConnectByServer(const char* did, uint8_t bFlag, uint16_t, const char* initString,
                            int32_t settimeout) {
    if (!Engine_Initialized()) return ERROR_KQKQ_NOT_INITIALIZED;
    if (!did_fits(did, 24)) return ERROR_KQKQ_INVALID_ID;
    sockaddr_in servers[kMaxServers] = {};
    // The parsed list lives on this stack frame, which is enough because Engine_Open copies it
    // into the session's config.
    int n = QEL_ParseInitString(initString, servers);
    if (n <= 0) return ERROR_KQKQ_BAD_ARGUMENT;
    return Engine_Open(P2P_ROLE_CLIENT, bFlag, did, uint32_t(std::max(settimeout, 0)), servers, n,
                       nullptr);
}

int32_t P2P_ConnectVgw(const char* did, uint8_t bFlag, uint16_t, int32_t settimeout) {
    if (!Engine_Initialized()) return ERROR_KQKQ_NOT_INITIALIZED;
    if (!did_fits(did, 24)) return ERROR_KQKQ_INVALID_ID;
    return Engine_Open(P2P_ROLE_GATEWAY_CLIENT, bFlag, did, uint32_t(std::max(settimeout, 0)),
                       nullptr, 0, nullptr);
}

int32_t P2P_DeInit(void) { return Engine_DeInit(); }

int32_t P2P_Init(const char* initString, uint32_t maxSessions, uint32_t channels,
                 uint32_t queuePackets, uint32_t, const char* nodeName) {
    return Engine_Init(initString, maxSessions, channels, queuePackets, nodeName);
}

// Blocks until a peer connects, the timeout in seconds passes or the listen is broken off. The id
// limit is 20 characters even before normalizing.
int32_t P2P_Listen(const char* did, uint32_t settimeout, uint16_t, uint8_t bFlag) {
    if (!Engine_Initialized()) {
        LUNTRO_VLOG("--ERROR_KQKQ_NOT_INITIALIZED!!!!!!!\n");
        return ERROR_KQKQ_NOT_INITIALIZED;
    }
    if (!did_fits(did, 20)) return ERROR_KQKQ_INVALID_ID;
    return Engine_Open(P2P_ROLE_DEVICE, bFlag, did, settimeout, nullptr, 0, nullptr);
}

int32_t P2P_ListenByServer(const char* did, uint32_t settimeout, uint16_t, uint8_t bFlag,
                           const char* initString) {
    if (!Engine_Initialized()) return ERROR_KQKQ_NOT_INITIALIZED;
    if (!did_fits(did, 20)) return ERROR_KQKQ_INVALID_ID;
    sockaddr_in servers[kMaxServers] = {};
    int n = QEL_ParseInitString(initString, servers);
    if (n <= 0) return ERROR_KQKQ_BAD_ARGUMENT;
    return Engine_Open(P2P_ROLE_DEVICE, bFlag, did, settimeout, servers, n, nullptr);
}

int32_t P2P_NetDetect(_netInf* netInfo, uint32_t) {
    EngineSettings set = Engine_Settings();
    // The settings copy taken before init has no servers, and an initialized library can have none
    // either; both give the same error.
    if (!Engine_Initialized() || set.svrNmb <= 0) return ERROR_KQKQ_NOT_INITIALIZED;
    // A null result pointer is not an error, but nothing is probed or stored.
    if (!netInfo) return 0;
    int r = NetDetect(*netInfo, set.svrNmb, set.servers);
    if (r == 0) {
        // Stored only on success, so a failed detection leaves the NAT type that device logins
        // report as it was.
        Engine_StoreNetInf(*netInfo);
        LUNTRO_VLOG("get natType is %d\n", netInfo->NAT_Type);
    }
    return r;
}

int32_t P2P_NetDetectByServer(_netInf* netInfo, uint32_t, const char* serverListText) {
    if (!Engine_Initialized()) return ERROR_KQKQ_NOT_INITIALIZED;
    sockaddr_in servers[kMaxServers] = {};
    // This takes a plain server list, unlike the connect and listen variants, which parse an init
    // string.
    int n = QEL_ParseServerList(serverListText, servers);
    if (n <= 0) return ERROR_KQKQ_BAD_SERVER_LIST;
    if (!netInfo) return 0;
    int r = NetDetect(*netInfo, n, servers);
    if (r == 0) Engine_StoreNetInf(*netInfo);
    return r;
}

int32_t P2P_NodesLanSearch(LanSearchNode* nodes, uint32_t timeMs) {
    // The caller's array must have room for P2P_LAN_SEARCH_MAX_NODES entries, since no size is
    // passed in.
    return LanSearch(nodes, P2P_LAN_SEARCH_MAX_NODES, timeMs);
}

int32_t P2P_NodesLanSearchExt(LanSearchNodeExt* nodes, int32_t maxNodes, uint32_t timeMs) {
    return LanSearchExt(nodes, std::max(maxNodes, 0), timeMs);
}

// On entry *size is the number of bytes wanted, on return the number read. It is written on errors
// and timeouts too, so a caller can use the part that did arrive.
int32_t P2P_Read(int32_t handle, uint8_t channel, char* buf, int32_t* size, uint32_t timeMs) {
    if (!size) return ERROR_KQKQ_BAD_ARGUMENT;
    int32_t want = *size;
    int r = Session_CheckHandle(handle);
    if (r < 0) {
        *size = 0;
        return r;
    }
    if (want < 0 || (want > 0 && !buf)) {
        *size = 0;
        return ERROR_KQKQ_BAD_ARGUMENT;
    }
    int32_t sum = 0;
    for (uint32_t i = 0;; ++i) {
        // Each try looks the handle up again, so a close from another thread ends the wait with an
        // error instead of running to the timeout.
        r = Session_Read(handle, channel, buf + sum, size_t(want - sum));
        if (r < 0) break;
        sum += r;
        if (sum == want) {
            *size = sum;
            return 0;
        }
        // Counts pauses, not clock time. For timeMs 50 the limit is 5, so the loop gives up at i =
        // 6, after seven tries and about 60 ms; timeMs 0 still gets a second try.
        if (i > timeMs / 10) {
            r = ERROR_KQKQ_TIMEOUT;
            break;
        }
        pause_ms(10);
    }
    *size = sum;
    return r;
}

// For P2P_ALL_SESSIONS the status pointer must be an array with one entry per table slot, and the
// result is the number of slots, free ones included.
int32_t P2P_SessionStatusCheck(int32_t handle, SessionStatus* status) {
    int r = Session_CheckHandle(handle, true);
    if (r < 0) return r;
    if (!status) return ERROR_KQKQ_BAD_ARGUMENT;
    uint16_t channels = Engine_Settings().channels;
    if (handle == P2P_ALL_SESSIONS) {
        int slots = Engine_TableSize();
        for (int s = 0; s < slots; ++s) {
            status[s].channels = channels;
            int h = Engine_SlotHandle(s);
            SessionInfo info{};
            // A free slot has handle 0, which fails the lookup and leaves the entry's info as the
            // caller passed it. Callers should zero the array to tell free slots apart.
            if (Session_GetInfo(h, info) != ERROR_KQKQ_BAD_HANDLE) status[s].info = info;
            for (uint16_t c = 0; c < channels; ++c)
                P2P_ChannelStatusCheck(h, uint8_t(c), &status[s].recv[c], &status[s].send[c]);
        }
        return slots;
    }
    status->channels = channels;
    r = Session_GetInfo(handle, status->info);
    if (r != 0) return r;
    for (uint16_t c = 0; c < channels; ++c)
        P2P_ChannelStatusCheck(handle, uint8_t(c), &status->recv[c], &status->send[c]);
    return 0;
}

int32_t P2P_SuperNode(int32_t, int32_t) {
    if (!Engine_Initialized()) {
        LUNTRO_LOG("--ERROR_KQKQ_NOT_INITIALIZED!!!!!!!\n");
        return ERROR_KQKQ_NOT_INITIALIZED;
    }
    return 0;
}

int32_t P2P_Write(int32_t handle, uint8_t channel, const char* buf, int32_t size, uint32_t timeMs) {
    int r = Session_CheckHandle(handle);
    if (r < 0) return r;
    if (size < 0 || (size > 0 && !buf)) return ERROR_KQKQ_BAD_ARGUMENT;
    int32_t sum = 0;
    // The first write happens before any waiting, so data that fits at once returns without a
    // pause.
    r = Session_Write(handle, channel, buf, size_t(size));
    for (uint32_t i = 0; r >= 0; ++i) {
        sum += r;
        if (sum >= size) return sum;
        // For timeMs 1000 the limit is 10, so it gives up at i = 11, after twelve tries and eleven
        // pauses, about 1.1 seconds.
        if (i > timeMs / 100) {
            r = ERROR_KQKQ_TIMEOUT;
            break;
        }
        pause_ms(100);
        // Only the unaccepted tail is offered again, so no byte is queued twice.
        r = Session_Write(handle, channel, buf + sum, size_t(size - sum));
    }
    // Bytes already queued will be sent: the caller learns how many, so that it
    // never writes them again.
    return sum > 0 ? sum : r;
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
    // A string without a dash is refused here, before the parser sees it.
    if (!initString || !strchr(initString, '-')) return ERROR_KQKQ_BAD_ARGUMENT;
    // These values all lie within the ranges Engine_Init accepts, so none is replaced by a
    // default.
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
    // The session count from P2P_Break is folded to 0, so callers of this form see only success or
    // an error.
    return r < 0 ? r : 0;
}
int32_t KQKQ_LoginStatus_Check(void) { return 0; }
int32_t KQKQ_Connect(const char* did, uint8_t bFlag, uint16_t port) {
    // Fixed 20 second timeout, as for KQKQ_ConnectByServer; the gateway and by-IP forms use 10.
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
    // The all-sessions value has to be stopped here, because it would write one status per slot
    // into the single local one.
    if (handle == P2P_ALL_SESSIONS) return ERROR_KQKQ_BAD_HANDLE;
    SessionStatus local{};
    int32_t r = P2P_SessionStatusCheck(handle, &local);
    // The info is copied only on success, so the caller's structure is untouched after an error.
    if (r >= 0 && info) *info = local.info;
    return r;
}
int32_t KQKQ_Close(int32_t handle) { return P2P_Close(handle, 1); }
// Same effect as KQKQ_Close, since P2P_Close ignores its second argument.
int32_t KQKQ_ForceClose(int32_t handle) { return P2P_Close(handle, 1); }
int32_t KQKQ_Write(int32_t handle, uint8_t channel, const char* buf, int32_t size) {
    int32_t r = P2P_Write(handle, channel, buf, size, 1000);
    // If 600 of 1000 bytes are queued within the second, the result is the partial write error and
    // the 600 is not reported. Those bytes are still sent, so repeating the whole buffer would
    // duplicate them.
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
