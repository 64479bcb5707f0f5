/*
 * Runs peer-to-peer sessions over UDP, from opening and stepping them to data transfer and close,
 * and offers NAT detection and LAN search on sockets of their own. Engine_Init builds the single
 * Library object and starts two threads: one answers search broadcasts for devices still
 * listening, the other flushes acknowledgements of connected sessions. Engine_Open reserves a
 * slot, binds a session to it and steps it from the calling thread until its state leaves the
 * positive range. The state's sign steers nearly everything here: positive is still connecting,
 * zero is connected, negative is an error code. Read, write and close calls find the session again
 * by handle each time.
 */
#include "engine.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pkt.h"
#include "session.h"
#include "session_queue.h"

namespace luntro {

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using SessionRef = std::shared_ptr<CSession>;
constexpr int kSession = 0;  // the table's one kind

// Everything that lives between Engine_Init and Engine_DeInit. The threads dereference it without
// a null check, so both must be joined before it is destroyed.
struct Library {
    explicit Library(const EngineSettings& set)
        : settings(set), sessions(Engine_HandleLayout(set.maxSessions)) {}

    EngineSettings settings;
    base::HandleTable<CSession> sessions;
    // Shared with each session at creation, so a NAT result stored later is seen by sessions that
    // are already open.
    std::shared_ptr<Params> params = std::make_shared<Params>();
    std::unique_ptr<SessionQueue> established;
    std::jthread bcastThread, respThread;
    std::mutex bcastMutex;
    // Stays -1 until the first device listen opens it, so a process that only connects never binds
    // the search port.
    int bcastSocket = -1;  // guarded by bcastMutex
};

std::unique_ptr<Library> g_lib;  // written by Engine_Init / Engine_DeInit only
// Atomic because it can be set from an export while other threads read it, and it exists before
// the Library does.
std::atomic<uint16_t> g_lan_port{kLanSearchPort};

constexpr uint16_t kVersionWord = 0x010B;

// The session `handle` names, or null when its slot is free or holds a later session.
SessionRef session_of(int handle) {
    // Zero and negative handles are refused before the cast, which would turn a negative error
    // code into a large unsigned number.
    if (!g_lib || handle <= 0) return nullptr;
    return g_lib->sessions.find(uint32_t(handle), kSession, true);
}

// Replies for each listening device of the table, using the reply form that matches the query.
// Connected and failed sessions are passed over because their state is not positive.
void answer_search(const PktBuf& b) {
    // A sender that already has an established session gets no reply, whichever device session it
    // was looking for.
    if (g_lib->established->HasPeer(b.addr)) {
        LUNTRO_VLOG("broadcast session existed");
        return;
    }
    uint8_t type = b.bytes[1];
    if (type != PKT_LanSearch && type != PKT_LanSearchExt) return;
    for (auto& [handle, s] : g_lib->sessions.entries()) {
        if (s->Role() != P2P_ROLE_DEVICE || s->GetState() <= 0) continue;
        if (type == PKT_LanSearch)
            s->S_Pkt_LanSearchAck(b.addr);
        else
            s->S_Pkt_LanSearchExtAck(g_lib->settings.nodeName.c_str(), b.addr);
    }
}

// Waits for search datagrams until asked to stop. The mutex covers only the copy of the
// descriptor, so bcast_open is not held up by a receive in progress; in return the socket may be
// closed only after this thread has been joined.
void bcast_loop(std::stop_token stop) {
    PktBuf b;
    while (!stop.stop_requested()) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(g_lib->bcastMutex);
            fd = g_lib->bcastSocket;
        }
        // No device has listened yet, or the bind failed; the loop polls every 100 ms until
        // bcast_open provides a socket.
        if (fd < 0) {
            pause_ms(100);
            continue;
        }
        sockaddr_in from{};
        // The 200 ms limit bounds how long a stop request can go unnoticed.
        int r = QEL_RecvFrom(b.bytes, kMaxDatagram, fd, from, 200);
        // This one test drops timeouts, errors and short datagrams. The cast keeps the comparison
        // signed, so a negative result counts as too short.
        if (r < int(kPktHeader) || b.bytes[0] != kMagicByte) continue;
        b.len = uint16_t(r);
        b.addr = from;
        answer_search(b);
    }
}

// Serves connected sessions only (state 0); a connecting one is driven by the thread blocked in
// StartSession.
void resp_loop(std::stop_token stop) {
    int sweep = 0;
    while (!stop.stop_requested()) {
        // sweep runs from 0 to 30, so one pass in 31 makes the alive check, roughly every 310 ms
        // at 10 ms a pass, while acknowledgements are flushed on each pass.
        bool alive = sweep == 30;
        sweep = alive ? 0 : sweep + 1;
        for (auto& [handle, s] : g_lib->sessions.entries()) {
            if (s->GetState() != 0) continue;
            if (alive) s->AliveCheck(true);
            s->FlushAcks();
        }
        pause_ms(10);
    }
}

void bcast_open() {
    std::lock_guard<std::mutex> lock(g_lib->bcastMutex);
    // Later device listens share the socket that is already open. After a failed bind the field is
    // still negative, so the next listen tries again.
    if (g_lib->bcastSocket >= 0) return;
    uint16_t port = g_lan_port;
    g_lib->bcastSocket = QEL_UdpSocket(&port, true);
    LUNTRO_VLOG("%s broadcast listening[%d]", g_lib->bcastSocket >= 0 ? "ok" : "failed", port);
}

// One step of a connecting session (about every 10 ms); gives its status or -11.
// A slot closed and given to another session meanwhile is not stepped.
int Session_Step(int handle, const char* addressText) {
    // Looked up afresh on each step, which is how a close or break from another thread ends the
    // connect loop.
    SessionRef s = session_of(handle);
    if (!s) return ERROR_KQKQ_BAD_HANDLE;
    SessionState st;
    s->GetState(&st);
    // A negative request answer is not final at once: the session has until step 400, about 4
    // seconds, to succeed by another path.
    if (st.reqAck < 0 && st.hbCounter >= 400) {
        s->SetStatus(st.reqAck);
        LUNTRO_VLOG("ReqAck=%d error exit hbCounter=%u \n", st.reqAck, st.hbCounter);
        return st.reqAck;
    }
    if (st.status <= 0) {
        if (st.status == 0)
            LUNTRO_VLOG("create session success nettype %s\n", s->NetType() == 0 ? "P2P" : "RELAY");
        return st.status;
    }
    uint32_t hb = st.hbCounter;
    // Packets go out on one step in 100, about once a second. The steps between only advance the
    // counter and watch the state.
    if (hb % 100 == 0) {
        switch (s->Role()) {
            case P2P_ROLE_CLIENT:
                // After the first step a client sends again only when resendFlag was set in the
                // snapshot taken above.
                if (hb == 0 || st.resendFlag) {
                    // Only hb == 0 gets here, since hb is a multiple of 100, so the status,
                    // greeting and LAN search are set up once per session.
                    if (hb < 100) {
                        s->SetStatus(4);
                        s->SetStamp(QEL_Now());
                        s->S_Pkt_Hello();
                        if (s->Flag() == 1) s->S_Pkt_LanSearch();
                    }
                    // Requests stop after step 900, about 9 seconds in, even if the resend flag is
                    // still raised.
                    if (hb < 1000) s->S_Pkt_P2PReq();
                    // The count is read before it is bumped, so the list request accompanies
                    // counts 2, 4, 6 and so on, and never 0 or 1.
                    if (s->reqCount() > 1 && s->reqCount() % 2 == 0) s->S_Pkt_ListReq();
                    if (st.resendFlag) {
                        // Cleared once acted on, so one raised flag causes one resend.
                        s->ClearResend();
                        s->SetStamp(QEL_Now());
                    }
                    s->bumpReqCount();
                }
                break;
            case P2P_ROLE_DEVICE:
                // A device logs in on its first step and again when the counter reaches 3000.
                // Setting hb to 1 stores 2 below, so the next login is 2998 steps later, about 30
                // seconds.
                if ((hb == 0 || hb >= 3000) && s->Flag() == 1) {
                    s->S_Pkt_Hello();
                    s->S_Pkt_DevLgn(kVersionWord, g_lib->params->GetNatType());
                    hb = 1;
                }
                break;
            case P2P_ROLE_CLIENT_BY_IP: {
                sockaddr_in to;
                // The text may carry its own port; g_lan_port is handed over for when it does not.
                if (addressText && ParseAddr(addressText, g_lan_port, to)) {
                    s->S_Pkt_LanSearchTo(to);
                    pause_ms(10);
                    // UDP may drop a datagram, so the query is sent twice, 10 ms apart.
                    s->S_Pkt_LanSearchTo(to);
                }
                break;
            }
            case P2P_ROLE_GATEWAY_CLIENT:
                if (s->Flag() == 1) s->S_Pkt_LanSearch();
                break;
        }
    }
    s->SetCounters(hb + 1);
    return s->GetState();
}

// Blocks the caller while the session connects. Returns 0 once connected, otherwise the negative
// status that ended it.
int StartSession(int handle, const char* addressText, uint32_t settimeout) {
    TimeVal start = QEL_Now();
    int r = Session_Step(handle, addressText);
    while (r > 0) {
        pause_ms(10);
        // The product is taken in 64 bits because seconds times 1000 can exceed 32 bits. With
        // settimeout 0 a session still connecting after the first pause times out.
        if (QEL_TimeDiffMs(QEL_Now(), start) > int64_t(settimeout) * 1000) {
            // The timeout is recorded on the session instead of returned, so the step that follows
            // reports it like any other final status. If the session is gone, that step gives the
            // bad handle error.
            if (SessionRef s = session_of(handle)) s->SetStatus(ERROR_KQKQ_TIMEOUT);
        }
        r = Session_Step(handle, addressText);
    }
    return r;
}

}  // namespace

base::HandleLayout Engine_HandleLayout(uint32_t slots) {
    // With 6 slot bits, slot 5 of generation 3 is 3 * 64 + 5 = 197. Slot 39 of generation 15 would
    // be 15 * 64 + 39 = 999, the all-sessions value, which is why that value is passed in as one
    // to avoid.
    return base::HandleLayout{kHandleSlotBits, 0, 31, slots, uint32_t(P2P_ALL_SESSIONS)};
}

// A listener that is already open keeps the port it was bound to; searches and sessions started
// afterwards use the new one.
void Engine_SetLanSearchPort(uint16_t port) { g_lan_port = port; }

bool Engine_Initialized() { return g_lib != nullptr; }

// Returns a copy. Before init it holds the defaults, with a server count of 0.
EngineSettings Engine_Settings() { return g_lib ? g_lib->settings : EngineSettings{}; }

int Engine_TableSize() { return g_lib ? int(g_lib->settings.maxSessions) : 0; }

int Engine_SlotHandle(int index) {
    if (!g_lib || index < 0) return 0;
    return int(g_lib->sessions.handle_at(size_t(index)));
}

// Starts the library. Nothing global changes until the arguments have been accepted and the
// Library is complete, so a refused call can simply be repeated.
int Engine_Init(const char* initString, uint32_t maxSessions, uint32_t channels,
                uint32_t queuePackets, const char* nodeName) {
    if (g_lib) return ERROR_KQKQ_ALREADY_INIT;
    EngineSettings set;
    // Out-of-range values fall back to the default and are not clamped: 100 sessions become 6, not
    // 64. The upper limit of 64 is what the 6 slot bits of a handle can address.
    set.maxSessions = uint16_t(maxSessions == 0 || maxSessions > 64 ? 6 : maxSessions);
    set.channels = uint16_t(channels == 0 || channels > 16 ? 8 : channels);
    set.queuePackets = uint16_t(queuePackets == 0 || queuePackets > 1024 ? 128 : queuePackets);
    set.maxPayload = 1024;
    // At most 32 characters are read, so a longer name is cut.
    set.nodeName = nodeName ? std::string(nodeName, strnlen(nodeName, 32)) : "p2p_node";
    int n = QEL_ParseInitString(initString, set.servers);
    if (n < 0) {
        LUNTRO_LOG("server string invalid!!![%d]\n", n);
        return n;
    }
    set.svrNmb = n;
    for (int i = 0; i < n; ++i) LUNTRO_VLOG("server [%s]\n", AddrText(set.servers[i]).c_str());
    auto lib = std::make_unique<Library>(set);
    lib->established = std::make_unique<SessionQueue>(size_t(set.maxSessions) + 1);
    _netInf net{};
    // The NAT type that device logins report until a detection result is stored.
    net.NAT_Type = P2P_NAT_MIXED;
    net.bAckReceived = 1;
    lib->params->SetNetInf(net);
    // Must come before the threads start, because both loops use g_lib at once.
    g_lib = std::move(lib);
    try {
        g_lib->bcastThread = std::jthread(bcast_loop);
        g_lib->respThread = std::jthread(resp_loop);
    } catch (...) {
        // Starting a thread can throw. The second may fail with the first already running, and
        // Engine_DeInit copes because it joins only joinable threads.
        Engine_DeInit();
        return ERROR_KQKQ_RESOURCES;
    }
    return 0;
}

int Engine_DeInit() {
    if (!g_lib) return ERROR_KQKQ_NOT_INITIALIZED;
    // Both threads are told to stop before either is joined, so their last waits overlap.
    g_lib->bcastThread.request_stop();
    g_lib->respThread.request_stop();
    if (g_lib->bcastThread.joinable()) g_lib->bcastThread.join();
    if (g_lib->respThread.joinable()) g_lib->respThread.join();
    {
        std::lock_guard<std::mutex> lock(g_lib->bcastMutex);
        // Closed only after the join, since the listener receives on its copy of the descriptor
        // without holding the mutex.
        QEL_CloseSocket(g_lib->bcastSocket);
    }
    for (auto& [handle, s] : g_lib->sessions.take_all()) CSession::CloseAndFree(std::move(s));
    g_lib.reset();
    return 0;
}

int Session_CheckHandle(int handle, bool allowAll) {
    if (!g_lib) return ERROR_KQKQ_NOT_INITIALIZED;
    if (allowAll && handle == P2P_ALL_SESSIONS) return 0;
    if (handle > 0 &&
        (uint32_t(handle) & ((1u << kHandleSlotBits) - 1)) < g_lib->settings.maxSessions)
        return 0;
    LUNTRO_VLOG("session[%d]", handle);
    return ERROR_KQKQ_BAD_HANDLE;
}

// Blocks until the session is connected or has failed. On each failure path the slot is given
// back, either unreserved before the bind or removed after it.
int Engine_Open(uint8_t role, uint8_t bFlag, const char* did, uint32_t settimeout,
                const sockaddr_in* servers, int svrNmb, const char* addressText) {
    if (!g_lib) return ERROR_KQKQ_NOT_INITIALIZED;
    std::string id = QEL_NormalizeDid(did);
    if (id.empty() || id.size() > 20) {
        LUNTRO_VLOG("invalid id");
        return ERROR_KQKQ_INVALID_ID;
    }
    SessionConfig cfg;
    cfg.role = role;
    cfg.bFlag = bFlag;
    cfg.did = id;
    cfg.settimeout = settimeout;
    if (!servers) {
        servers = g_lib->settings.servers;
        svrNmb = g_lib->settings.svrNmb;
    }
    // Capped so that the copy below fits the fixed array in the config. Copying also lets callers
    // pass a list from their own stack.
    cfg.svrNmb = std::min(svrNmb, kMaxServers);
    memcpy(cfg.servers, servers, sizeof(sockaddr_in) * size_t(cfg.svrNmb));
    cfg.channels = g_lib->settings.channels;
    cfg.queuePackets = g_lib->settings.queuePackets;
    cfg.maxPayload = g_lib->settings.maxPayload;
    cfg.lanSearchPort = g_lan_port;
    // The slot is reserved before the session is created, so a full table is reported without
    // building one.
    int handle = int(g_lib->sessions.reserve(kSession));
    if (handle == 0) {
        LUNTRO_VLOG("now max-session reached!!!");
        return ERROR_KQKQ_TABLE_FULL;
    }
    int result = 0;
    SessionRef created = CSession::Create(cfg, g_lib->params, result);
    if (!created) {
        g_lib->sessions.unreserve(uint32_t(handle), kSession);
        return result;
    }
    // From here other threads can find the session: the listener answers searches for it, and
    // Engine_Break or Session_Close can end it.
    g_lib->sessions.bind(uint32_t(handle), kSession, std::move(created));
    if (role == P2P_ROLE_DEVICE) {
        bcast_open();
        pause_ms(10);
    }
    int r = StartSession(handle, addressText, settimeout);
    if (r != 0) {
        // If another thread has already taken the session out, remove gives null and stopping it
        // is left to that thread.
        if (SessionRef s = g_lib->sessions.remove(uint32_t(handle), kSession, true)) s->Stop();
        return r;
    }
    SessionInfo info{};
    // Recorded only once connected; this list is what makes the broadcast listener ignore the
    // peer.
    if (Session_GetInfo(handle, info) == 0) g_lib->established->Push(handle, info);
    return handle;
}

// Ends listens and connects that are still in progress. Kind 0 takes any role, 1 the client and
// gateway client roles, 2 devices; connected sessions are left alone.
int Engine_Break(int kind, const char* did) {
    if (!g_lib) return ERROR_KQKQ_NOT_INITIALIZED;
    std::string wanted;
    if (did) {
        wanted = QEL_NormalizeDid(did);
        if (wanted.empty()) return 0;
    }
    int count = 0;
    // Runs under the table's lock: reads each session's own state only.
    auto stopped = g_lib->sessions.take_if([&](uint32_t, const SessionRef& s) {
        // Counted before the filters, so the result is the number of sessions looked at: with
        // three in the table and one still connecting it is 3.
        ++count;
        if (s->GetState() <= 0 || kind < 0 || kind > 2) return false;
        uint8_t role = s->Role();
        if (kind == 1 && role != P2P_ROLE_CLIENT && role != P2P_ROLE_GATEWAY_CLIENT) return false;
        if (kind == 2 && role != P2P_ROLE_DEVICE) return false;
        return !did || wanted.find(s->DidText()) != std::string::npos;
    });
    // Stopped after the table's lock is released. The blocked opener finds its handle gone on its
    // next step and returns the bad handle error.
    for (auto& [handle, s] : stopped) s->Stop();
    return count;
}

int Session_Close(int handle) {
    if (!g_lib || handle <= 0) return ERROR_KQKQ_BAD_HANDLE;
    // A session still connecting is closed as well: its blocked listen or
    // connect call then returns ERROR_KQKQ_BAD_HANDLE.
    SessionRef s = g_lib->sessions.remove(uint32_t(handle), kSession, true);
    if (!s) return ERROR_KQKQ_BAD_HANDLE;
    // The handle has already left the table, so of two closes at once only one gets here. Dropping
    // the entry lets the listener answer this peer again.
    g_lib->established->Remove(handle);
    CSession::CloseAndFree(std::move(s));
    return 0;
}

int Session_Read(int handle, uint8_t channel, void* buf, size_t n) {
    SessionRef s = session_of(handle);
    if (!s) return ERROR_KQKQ_BAD_HANDLE;
    int st = s->GetState();
    if (st < 0) return st;
    // A session still connecting is reported like an unknown handle, while a failed one returns
    // its own error.
    if (st > 0) return ERROR_KQKQ_BAD_HANDLE;
    return s->ChannelRead(channel, buf, n);
}

int Session_Write(int handle, uint8_t channel, const void* buf, size_t n) {
    SessionRef s = session_of(handle);
    if (!s) return ERROR_KQKQ_BAD_HANDLE;
    int st = s->GetState();
    if (st < 0) return st;
    if (st > 0) return ERROR_KQKQ_BAD_HANDLE;
    int r = s->ChannelWrite(channel, buf, n);
    // Whatever the channel's error was, the caller sees the single write error.
    return r < 0 ? ERROR_KQKQ_CHANNEL_WRITE : r;
}

int Session_GetInfo(int handle, SessionInfo& info) {
    SessionRef s = session_of(handle);
    if (!s) return ERROR_KQKQ_BAD_HANDLE;
    return s->Info(info);
}

int Session_ChannelStatus(int handle, uint8_t channel, ChannelStatus* recv, ChannelStatus* send,
                          bool& inUse) {
    inUse = false;
    SessionRef s = session_of(handle);
    if (!s) return ERROR_KQKQ_BAD_HANDLE;
    // Tells the caller that the handle was found, so an error returned below is the session's own
    // and not a failed lookup.
    inUse = true;
    return s->ChannelStatus_(channel, recv, send);
}

int Session_ChannelBuffer(int handle, uint8_t channel, uint32_t* writeSize, uint32_t* readSize) {
    SessionRef s = session_of(handle);
    if (!s) return ERROR_KQKQ_BAD_HANDLE;
    int st = s->GetState();
    if (st > 0) return ERROR_KQKQ_BAD_HANDLE;
    if (st < 0) return st;
    return s->ChannelBuffer(channel, writeSize, readSize);
}

void Engine_StoreNetInf(const _netInf& in) {
    if (g_lib) g_lib->params->SetNetInf(in);
}

// Greets every server from one socket and classifies the NAT by comparing the public addresses
// they report and the addresses the answers come from. Can block for several seconds while waiting
// for answers.
int NetDetect(_netInf& out, int svrNmb, const sockaddr_in* servers) {
    memset(&out, 0, sizeof out);
    uint16_t port = 0;
    int fd = QEL_UdpSocket(&port, true);
    if (fd < 0) return ERROR_KQKQ_NO_LOCAL_ADDRESS;
    sockaddr_in lan;
    if (QEL_GetLanAddr(svrNmb > 0 ? &servers[0] : nullptr, port, lan) != 0) {
        LUNTRO_VLOG("lanAddr cant be gotten!!!!\n");
        QEL_CloseSocket(fd);
        return ERROR_KQKQ_NO_LOCAL_ADDRESS;
    }
    inet_ntop(AF_INET, &lan.sin_addr, out.MyLanIP, sizeof out.MyLanIP);
    PktBuf hello;
    pack_empty(hello, PKT_Hello);
    for (int i = 0; i < svrNmb; ++i) {
        int r = QEL_SendTo(hello.bytes, hello.len, fd, servers[i]);
        // Set only when the send to the last server in the list went out whole; the results for
        // earlier servers are not kept.
        if (i == svrNmb - 1 && r == int(hello.len)) out.bInternet = 1;
    }
    // Classification from every answer: the public addresses the servers saw and
    // the addresses the answers came from.
    bool first = true, unsolicited = false, otherPort = false, ipDiffers = false,
         portDiffers = false;
    sockaddr_in wan{};
    PktBuf b;
    // Takes at most 12 receives, failed ones included, and ends at the first 3 seconds of silence.
    for (int acks = 0; acks < 12; ++acks) {
        sockaddr_in from{};
        int r = QEL_RecvFrom(b.bytes, kMaxDatagram, fd, from, 3000);
        if (r == 0) break;
        if (r < 0) continue;
        // Set for any datagram, before its form is checked, so these flags can be 1 while the NAT
        // type stays 0.
        out.bAckReceived = out.bServerReply = 1;
        b.len = uint16_t(r);
        if (r < int(kPktHeader + 16) || b.bytes[0] != kMagicByte || b.bytes[1] != PKT_HelloAck)
            continue;
        sockaddr_in mapped = PktAddr_ToSockAddr(Pkt_Body(b));
        bool fromServer = false, fromServerHost = false;
        for (int i = 0; i < svrNmb; ++i) {
            if (AddrEqual(servers[i], from)) fromServer = true;
            if (servers[i].sin_addr.s_addr == from.sin_addr.s_addr) fromServerHost = true;
        }
        // An answer from a host never contacted, or from another port of a known host, shows which
        // outside senders the NAT lets in.
        if (!fromServerHost)
            unsolicited = true;
        else if (!fromServer)
            otherPort = true;
        if (first) {
            wan = mapped;
            inet_ntop(AF_INET, &wan.sin_addr, out.MyWanIP, sizeof out.MyWanIP);
            first = false;
        } else if (fromServer) {
            if (mapped.sin_addr.s_addr != wan.sin_addr.s_addr)
                ipDiffers = true;
            else if (mapped.sin_port != wan.sin_port)
                portDiffers = true;
        }
    }
    QEL_CloseSocket(fd);
    if (first) return 0;  // nobody answered: not determined
    // The order matters: a changing mapping outranks any sign of open filtering, and the loosest
    // filtering seen wins among the cone types.
    if (ipDiffers)
        out.NAT_Type = P2P_NAT_MIXED;
    else if (portDiffers)
        out.NAT_Type = P2P_NAT_SYMMETRIC;
    else if (unsolicited)
        out.NAT_Type = P2P_NAT_FULL_CONE;
    else if (otherPort)
        out.NAT_Type = P2P_NAT_RESTRICTED_CONE;
    else
        out.NAT_Type = P2P_NAT_PORT_RESTRICTED_CONE;
    return 0;
}

namespace {

// The search packets go to every broadcast address of the interface list (the
// limited broadcast when there is none).
void send_search(int fd, uint8_t type) {
    sockaddr_in addrs[kMaxBroadcast];
    int n = QEL_GetBrdAddrs(g_lan_port, addrs, kMaxBroadcast);
    if (n == 0) {
        addrs[0] = MakeAddr(htonl(INADDR_BROADCAST), g_lan_port);
        n = 1;
    }
    PktBuf b;
    pack_empty(b, type);
    for (int i = 0; i < n; ++i) QEL_SendTo(b.bytes, b.len, fd, addrs[i]);
}

// Compares the IP text only, so two devices answering from different ports of one host share an
// entry.
template <typename Node>
int find_node(Node* nodes, int count, const sockaddr_in& from) {
    char ip[16];
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    for (int i = 0; i < count; ++i)
        if (strncmp(nodes[i].ip, ip, sizeof ip) == 0) return i;
    return -1;
}

// A new entry for a sender not listed yet (the whole address, not a part of it); -1 when listed.
template <typename Node>
int take_node(Node* nodes, int count, const sockaddr_in& from) {
    if (find_node(nodes, count, from) >= 0) return -1;
    char ip[16];
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    memset(&nodes[count], 0, sizeof nodes[count]);
    memcpy(nodes[count].ip, ip, sizeof ip);
    return count;
}

// The body must hold a whole DidRecord; both callers check the length first. The text is cut to 23
// characters and the rest of the field is zero, so it is always terminated.
void put_did(char (&out)[24], const uint8_t* body) {
    DidRecord d;
    memcpy(&d, body, sizeof d);
    std::string id = QEL_FormatDid(d);
    memset(out, 0, sizeof out);
    memcpy(out, id.data(), std::min(id.size(), sizeof out - 1));
}

}  // namespace

int LanSearch(LanSearchNode* nodes, int maxNodes, uint32_t timeMs) {
    if (!nodes || timeMs > 2000) return ERROR_KQKQ_BAD_ARGUMENT;
    uint16_t port = 0;
    int fd = QEL_UdpSocket(&port, true);
    TimeVal start = QEL_Now();
    int count = 0;
    if (fd < 0) {
        // Without a socket the call still takes the requested time and then reports no nodes.
        pause_ms(int(timeMs));
        return 0;
    }
    send_search(fd, PKT_LanSearch);
    PktBuf b;
    while (QEL_TimeDiffMs(QEL_Now(), start) <= int64_t(timeMs)) {
        sockaddr_in from{};
        int r = QEL_RecvFrom(b.bytes, kMaxDatagram, fd, from, 100);
        if (r == 0) {
            // Each 100 ms of silence sends the query again, which covers lost packets and devices
            // that start listening late.
            send_search(fd, PKT_LanSearch);
            continue;
        }
        if (r < int(kPktHeader + 20) || b.bytes[0] != kMagicByte || b.bytes[1] != PKT_Punch ||
            count >= maxNodes)
            continue;
        int at = take_node(nodes, count, from);
        if (at < 0) continue;
        put_did(nodes[at].did, b.bytes + kPktHeader);
        ++count;
    }
    QEL_CloseSocket(fd);
    return count;
}

int LanSearchExt(LanSearchNodeExt* nodes, int maxNodes, uint32_t timeMs) {
    if (!nodes || timeMs > 2000) return ERROR_KQKQ_BAD_ARGUMENT;
    uint16_t port = 0;
    int fd = QEL_UdpSocket(&port, true);
    if (fd < 0) return 0;
    TimeVal start = QEL_Now();
    send_search(fd, PKT_LanSearchExt);
    // Both queries are sent so that devices which answer only the plain one are found too.
    send_search(fd, PKT_LanSearch);
    int count = 0, silent = 0;
    PktBuf b;
    while (count < maxNodes) {
        sockaddr_in from{};
        int r = QEL_RecvFrom(b.bytes, kMaxDatagram, fd, from, 300);
        if (r == 0) {
            // Silent waits add up over the whole call and answers do not reset them. With no
            // answers at all, the search ends after 7 * 300 = 2100 ms.
            if (++silent >= 7) break;
            send_search(fd, PKT_LanSearchExt);
            send_search(fd, PKT_LanSearch);
            continue;
        }
        if (r >= int(kPktHeader + 20) && b.bytes[0] == kMagicByte) {
            // The extended reply carries 32 more bytes after the 20 of the id, and these hold the
            // name.
            bool ext = b.bytes[1] == PKT_LanSearchExtAck && r >= int(kPktHeader + 52);
            if (ext || b.bytes[1] == PKT_Punch) {
                int at = take_node(nodes, count, from);
                if (at >= 0) {
                    put_did(nodes[at].did, b.bytes + kPktHeader);
                    // A placeholder that stays if only the plain reply arrives.
                    strcpy(nodes[at].name, "old_node");
                    ++count;
                } else {
                    at = find_node(nodes, count, from);
                }
                // A device that sent both replies is listed with its name.
                if (ext && at >= 0) {
                    memset(nodes[at].name, 0, sizeof nodes[at].name);
                    // Copies 31 bytes into a zeroed field, so the name is terminated even when the
                    // sender filled all 32.
                    memcpy(nodes[at].name, b.bytes + kPktHeader + 20, 31);
                }
            }
        }
        if (QEL_TimeDiffMs(QEL_Now(), start) > int64_t(timeMs)) break;
    }
    QEL_CloseSocket(fd);
    return count;
}

}  // namespace luntro
