// The Zolt* exports: each finds its session in the handle table, takes a reference and
// calls one operation of it after the table mutex is released.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

#include "base/text_cut.h"
#include "brisel.h"
#include "vx_conn_kwz.h"
#include "vx_conn_vyr.h"
#include "vx_connect.h"
#include "vx_log.h"
#include "vx_multicast.h"
#include "vx_socket.h"
#include "vx_stream_kwz.h"
#include "vx_util.h"

using namespace brisel;

namespace {

// Never held while ZoltCleanup waits for the library's threads: a callback on one of them may
// call ZoltSetOption or ZoltInit meanwhile. g_cleaning says a cleanup runs; ZoltInit is refused
// then (not waited for: it may come from a thread the cleanup waits for).
std::mutex g_init_mutex;
// Read when ZoltInit opens the log, so a LogDir or LogSize set afterwards does not touch a log
// that is already open.
std::string g_log_dir;       // guarded by g_init_mutex
long g_log_size = 10485760;  // guarded by g_init_mutex
bool g_cleaning = false;     // guarded by g_init_mutex

// The static cast relies on every session under kHandleLogin being a CVxConnSock, as ZoltLogin
// binds them. Binding another class under that type would make each use of the result undefined. A
// null from Find stays null.
std::shared_ptr<CVxConnSock> find_login(int login) {
    return std::static_pointer_cast<CVxConnSock>(vx_library().Find(login, kHandleLogin));
}

template <class T>
std::shared_ptr<T> find_as(int handle, int type) {
    // The cast is checked at run time: a session of another class gives null, just like an unknown
    // handle.
    return std::dynamic_pointer_cast<T>(vx_library().Find(handle, type));
}

void set_out(int* out, int v) {
    if (out) *out = v;
}

// An open refused before ZoltInit or once ZoltCleanup began.
int refused(int* out) {
    set_out(out, 0);
    return ZOLT_ERR_START;
}

std::string text_of(const char* s) {
    // At most 63 bytes are kept, cut at a character boundary, which is also the default limit of
    // vx_param_text. Null becomes an empty text.
    return s ? std::string(s, base::utf8_cut(s, strlen(s), 63)) : "";
}

// Opens a session through a reserved entry: the entry's number is written out first;
// nothing opened frees the entry again.
template <class Open>
int reserve_open(int* out, int type, Open open) {
    // Has to live until after Bind: ZoltCleanup lets opens under way finish before it tears down
    // the table, and this object marks one.
    CVxConnect::Opening opening;
    if (!opening) return refused(out);
    int h = vx_library().Reserve(type);
    if (h <= 0) return ZOLT_ERR_NOMEM;
    // Written before open() runs, so code called from inside the opening can already read the
    // number.
    set_out(out, h);
    std::shared_ptr<CVxSession> s = open(h);
    // A failed opening is reported as 0 with *out set back to 0, not as an error code. Callers
    // therefore have to test for a positive handle.
    if (!s) {
        vx_library().Unreserve(h, type);
        set_out(out, 0);
        return 0;
    }
    // Until this call the entry is a bare number. The type must be the one given to Reserve, as
    // later lookups ask for it.
    vx_library().Bind(h, std::move(s), type);
    return h;
}

}  // namespace

extern "C" {

int ZoltInit(const char* log_name) {
    // Held for the whole function, so two ZoltInit calls cannot interleave and the log settings
    // cannot change while the log is being opened.
    std::lock_guard<std::mutex> guard(g_init_mutex);
    if (g_cleaning) return ZOLT_ERR_GENERIC;
    // When Init() returns false the call still reports 0, but leaves the log and the multicast
    // part as they are.
    if (!vx_library().Init()) return 0;
    vx_log_open(g_log_dir, log_name ? log_name : "", g_log_size);
    vx_multicast().Start();
    vx_log("ZoltInit version:%d.%d.%d.%d, Last compiled at %s, %s", 3, 0, 0, 4, __TIME__, __DATE__);
    return 0;
}

int ZoltCleanup(void) {
    {
        std::lock_guard<std::mutex> guard(g_init_mutex);
        // The second caller returns at once, so its 0 does not mean that the first cleanup has
        // finished.
        if (g_cleaning) return 0;  // another cleanup runs
        g_cleaning = true;
    }
    // No open from here on; those under way end first, so nothing they open outlives this.
    vx_library().Refuse();
    // The multicast part and the sessions are shut down before the threads are waited for, and
    // g_init_mutex is free during all of it. Taking the mutex for this stretch would deadlock with
    // a callback that calls ZoltSetOption.
    vx_multicast().Stop();
    vx_library().Cleanup();
    vx_threads().wait();
    CVxRtspStreamTcp::EndSessions();
    vx_library().Refused();
    // The log is closed after the wait, so lines written by threads that are still ending reach
    // it. Closing it and clearing g_cleaning under one lock keeps a ZoltInit from opening a new
    // log in between, which would then be closed here.
    std::lock_guard<std::mutex> guard(g_init_mutex);
    vx_log_close();
    g_cleaning = false;
    return 0;
}

int ZoltGetVersion(void) { return ZOLT_VERSION; }

int ZoltSetOption(const char* name, const char* value) {
    if (!name || !value) return ZOLT_ERR_GENERIC;
    if (strcmp(name, "ScrambleKey") == 0) return vx_set_scramble_key(value) ? 0 : ZOLT_ERR_GENERIC;
    if (strcmp(name, "LogDir") == 0) {
        std::lock_guard<std::mutex> guard(g_init_mutex);
        g_log_dir = value;
        return 0;
    }
    if (strcmp(name, "LogSize") == 0) {
        char* end = nullptr;
        // end == value catches a text without digits and *end a tail behind the number: "4096" is
        // accepted, "10M" and "" are not.
        long n = strtol(value, &end, 10);
        // Every log file has a bound: no size is no value.
        if (end == value || *end || n <= 0) return ZOLT_ERR_GENERIC;
        std::lock_guard<std::mutex> guard(g_init_mutex);
        g_log_size = n;
        return 0;
    }
    return ZOLT_ERR_GENERIC;
}

void ZoltSetLogHook(void (*hook)(const char* line)) { vx_log_set_hook(hook); }

// Asks the system for a free port by binding to port 0 and reading back what was assigned. The
// socket is closed again, so the port is not reserved and another program may take it before the
// caller does. Returns -1 when no socket can be made and 0 when binding fails. The result is in
// network order: on a little-endian machine port 8080 (0x1F90) comes back as 36895 (0x901F).
int ZoltGetValidSocketPort(int udp) {
    // Only the low byte of udp counts: 1 selects UDP, 0 and 256 both select TCP.
    int fd = socket(AF_INET, ((udp & 0xFF) ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = a.sin_port;  // network order, as the socket address holds it
    close(fd);
    return port;
}

const char* ZoltGetIPv4List(int* count) {
    // One buffer per thread: the caller does not free it, and the text holds until the same thread
    // calls again.
    static thread_local char list[1024];
    list[0] = 0;
    int n = 0;
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) == 0) {
        size_t used = 0;
        for (ifaddrs* i = ifs; i; i = i->ifa_next) {
            // getifaddrs reports interfaces without an address with a null ifa_addr. Loopback is
            // not filtered out.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                      sizeof text);
            size_t len = strlen(text);
            if (used + len + 2 > sizeof list) break;
            memcpy(list + used, text, len);
            used += len;
            list[used++] = ';';
            list[used] = 0;
            ++n;
        }
        freeifaddrs(ifs);
    }
    set_out(count, n);
    return list;
}

int ZoltLogin(const char* addr, int port, const char* user, const char* password, int timeout_s,
              ZoltEventCallback cb, void* user_data, int protocol, int* out, const void* extra) {
    set_out(out, 0);
    std::shared_ptr<CVxConnSock> conn;
    // The protocol is judged before the library state, so an unknown one gives ZOLT_ERR_PROTOCOL
    // even before ZoltInit.
    if (protocol == ZOLT_PROTOCOL_XML)
        conn = std::make_shared<CVxConnKWZ>();
    else if (protocol == ZOLT_PROTOCOL_BINARY)
        conn = std::make_shared<CVxConnVyr>();
    else
        return ZOLT_ERR_PROTOCOL;
    CVxConnect::Opening opening;
    if (!opening) return ZOLT_ERR_START;
    VxLoginArgs a;
    a.addr = text_of(addr);
    a.port = port;
    a.user = text_of(user);
    a.password = text_of(password);
    a.timeout_s = timeout_s;
    a.cb = cb;
    a.user_data = user_data;
    if (extra) {
        ZOLT_LOGIN_EXTRA e;
        // extra must point to a whole ZOLT_LOGIN_EXTRA. The local copy allows the closing zeros
        // below to be written without changing the caller's record. A text that fills its array
        // completely loses its last byte to that zero.
        memcpy(&e, extra, sizeof e);
        e.host[sizeof e.host - 1] = 0;
        e.dispatch_server[sizeof e.dispatch_server - 1] = 0;
        e.dispatch_allow[sizeof e.dispatch_allow - 1] = 0;
        a.extra_host = e.host;
        a.extra_port = e.port;
        // Exactly 1 switches this on; other nonzero values count as off.
        a.dispatch.enable = e.dispatch_enable == 1;
        a.dispatch.server = e.dispatch_server;
        a.dispatch.port = e.dispatch_port;
        a.dispatch.allow = e.dispatch_allow;
    }
    int h = vx_library().Reserve(kHandleLogin);
    if (h <= 0) return ZOLT_ERR_GENERIC;
    conn->set_handle(h);
    // Unlike streams and talks, a login is bound before it is started, so a callback that arrives
    // during Login() can already use the handle in other exports.
    vx_library().Bind(h, conn, kHandleLogin);
    set_out(out, h);
    if (!conn->Login(a)) {
        // The session is already bound here, so the entry is given up with vx_release and not with
        // Unreserve.
        vx_release(h, kHandleLogin);
        set_out(out, 0);
        return ZOLT_ERR_START;
    }
    return h;
}

// Translates the parameter text into a ZoltLogin call. Breath is passed on as the timeout, and a
// missing or malformed DevPort or Breath arrives there as -1.
int ZoltLoginEx(const char* params, ZoltEventCallback cb, void* user_data, int* out) {
    std::string ip, user, password;
    vx_param_text(params, "DevIP", &ip);
    vx_param_text(params, "UserName", &user);
    vx_param_text(params, "Password", &password);
    long long port = vx_param_int(params, "DevPort");
    long long breath = vx_param_int(params, "Breath");
    return ZoltLogin(ip.c_str(), int(port), user.c_str(), password.c_str(), int(breath), cb,
                     user_data, int(vx_param_int(params, "Protocol")), out, nullptr);
}

int ZoltLogout(int login) {
    vx_release(login, kHandleLogin);
    // Returns the number it was given, whether or not a session was found under it.
    return login;
}

int ZoltGetProtocol(int login) {
    auto c = find_login(login);
    return c ? c->protocol() : 0;
}

// Returns 1 when the ports were handed over and 0 for a null array or an unknown login, the
// reverse of the exports that report success as 0.
int ZoltSetWWP2PParam(int login, const int ports[2]) {
    if (!ports) return 0;
    auto c = find_login(login);
    if (!c) return 0;
    c->SetPorts(ports[0], ports[1]);
    return 1;
}

int ZoltStreamOpen(int login, int channel, int level, int, ZoltFrameCallback cb, void* user,
                   int* out) {
    auto c = find_login(login);
    if (!c) return ZOLT_ERR_HANDLE;
    int port = c->StreamPort();
    // reserve_open calls the lambda before it returns, so capturing the locals by reference is
    // sound. Storing the lambda for later would not be.
    return reserve_open(out, kHandleStream,
                        [&](int h) { return c->StreamOpen(port, channel, level, cb, user, h); });
}

// Opens a stream without a login, from the parameter text alone. It reserves, opens and binds like
// reserve_open, but writes *out after Bind, so during the opening the caller still sees 0 there.
int ZoltStreamOpenEx(const char* params, ZoltFrameCallback frame_cb, void* frame_user,
                     ZoltEventCallback event_cb, void* event_user, int* out) {
    set_out(out, 0);
    CVxConnect::Opening opening;
    if (!opening) return ZOLT_ERR_START;
    long long protocol = vx_param_int(params, "Protocol");
    std::shared_ptr<CVxSession> s;
    int h = vx_library().Reserve(kHandleStream);
    if (h <= 0) return ZOLT_ERR_NOMEM;
    if (protocol == ZOLT_PROTOCOL_XML) {
        std::string url, user, password;
        // The URL may take 255 bytes; the other texts keep the default limit of 63.
        vx_param_text(params, "URL", &url, 255);
        vx_param_text(params, "UserName", &user);
        vx_param_text(params, "Password", &password);
        auto k = std::make_shared<CVxStreamTcpKWZ>(h, event_cb, event_user);
        // Open() takes no user or password itself, so they have to be set before it.
        k->SetCredentials(user, password);
        // s is set only when Open succeeded. Otherwise it stays null, and the shared test below
        // gives the reserved entry back.
        if (k->Open(url, frame_cb, frame_user)) s = k;
    } else if (protocol == ZOLT_PROTOCOL_BINARY) {
        VyrMediaArgs a;
        vx_param_text(params, "DevIP", &a.ip);
        vx_param_text(params, "UserName", &a.user);
        vx_param_text(params, "Password", &a.password);
        a.port = int(vx_param_int(params, "DevPort"));
        a.channel = int(vx_param_int(params, "DevChn"));
        a.level = int(vx_param_int(params, "StreamID"));
        a.interval = int(vx_param_int(params, "Breath"));
        a.cb = event_cb;
        a.cb_user = event_user;
        // A missing number is read as -1, so these tests supply the defaults: port 6080, channel
        // 0, level 0. The interval has none here and may be passed on as -1.
        if (a.port <= 0) a.port = 6080;
        if (a.channel < 0) a.channel = 0;
        if (a.level < 0) a.level = 0;
        auto v = std::make_shared<CVxMediaTcpVyr>(false, h, a);
        if (v->Open(frame_cb, frame_user)) s = v;
    } else {
        // An unknown protocol gives 0 with *out at 0, while a failed opening gives ZOLT_ERR_START.
        // Both have to return the entry first.
        vx_library().Unreserve(h, kHandleStream);
        return 0;
    }
    if (!s) {
        vx_library().Unreserve(h, kHandleStream);
        return ZOLT_ERR_START;
    }
    vx_library().Bind(h, s, kHandleStream);
    set_out(out, h);
    return h;
}

int ZoltStreamCtrl(int stream, int code, int, int) {
    auto s = vx_library().Find(stream, kHandleStream);
    if (!s) return ZOLT_ERR_HANDLE;
    // The class of the session decides what happens. An XML stream calls RtspSetParam() and
    // ignores code, while a binary stream receives code as its command.
    if (auto k = std::dynamic_pointer_cast<CVxStreamTcpKWZ>(s)) return k->RtspSetParam();
    if (auto v = std::dynamic_pointer_cast<CVxMediaTcpVyr>(s)) return v->Command(code);
    return ZOLT_ERR_PROTOCOL;
}

int ZoltStreamClose(int stream) { return vx_release(stream, kHandleStream) ? 0 : ZOLT_ERR_HANDLE; }

int ZoltTalkOpen(int login, int format0, int format1, int format2, int format3,
                 ZoltFrameCallback audio_cb, void* user, int* out) {
    auto c = find_login(login);
    if (!c) return ZOLT_ERR_HANDLE;
    int port = c->TalkPort();
    // The array lives on this stack frame, which is enough for the synchronous call from
    // reserve_open. TalkOpen must not keep the pointer beyond its return.
    const int formats[4] = {format0, format1, format2, format3};
    return reserve_open(out, kHandleTalk,
                        [&](int h) { return c->TalkOpen(port, formats, audio_cb, user, h); });
}

int ZoltTalkOpenEx(const char* params, int format0, int format1, int format2, int format3,
                   ZoltFrameCallback audio_cb, void* user, int* out) {
    set_out(out, 0);
    long long protocol = vx_param_int(params, "Protocol");
    // Checked before the library state and before an entry is reserved, so there is nothing to
    // undo. An unknown protocol gives 0 here even before ZoltInit.
    if (protocol != ZOLT_PROTOCOL_XML && protocol != ZOLT_PROTOCOL_BINARY) return 0;
    CVxConnect::Opening opening;
    if (!opening) return ZOLT_ERR_START;
    int h = vx_library().Reserve(kHandleTalk);
    if (h <= 0) return ZOLT_ERR_NOMEM;
    std::string ip, user_name, password;
    vx_param_text(params, "DevIP", &ip);
    vx_param_text(params, "UserName", &user_name);
    vx_param_text(params, "Password", &password);
    int port = int(vx_param_int(params, "DevPort"));
    const int formats[4] = {format0, format1, format2, format3};
    std::shared_ptr<CVxSession> s;
    if (protocol == ZOLT_PROTOCOL_XML) {
        auto t = std::make_shared<CVxTalkTcpKWZ>(h, nullptr, nullptr);
        // Port 3322 is used when DevPort is missing, malformed, zero or negative; the binary
        // branch falls back to 6080 in the same cases.
        if (t->TalkOpen(ip, port > 0 ? port : 3322, user_name, password, formats, audio_cb, user))
            s = t;
    } else {
        VyrMediaArgs a;
        a.ip = ip;
        a.port = port > 0 ? port : 6080;
        a.user = user_name;
        a.password = password;
        // In the binary family format2 carries the channel number, and the other three formats are
        // not used.
        a.channel = format2;
        auto t = std::make_shared<CVxMediaTcpVyr>(true, h, a);
        if (t->Open(audio_cb, user)) s = t;
    }
    if (!s) {
        vx_library().Unreserve(h, kHandleTalk);
        return ZOLT_ERR_START;
    }
    vx_library().Bind(h, s, kHandleTalk);
    set_out(out, h);
    return h;
}

int ZoltTalkSend(int talk, const void* data, int len) {
    auto s = vx_library().Find(talk, kHandleTalk);
    if (!s) return ZOLT_ERR_HANDLE;
    // Both families keep their talks under kHandleTalk, so the entry type does not tell them apart
    // and the cast has to.
    if (auto k = std::dynamic_pointer_cast<CVxTalkTcpKWZ>(s)) return k->TalkSend(data, len);
    if (auto v = std::dynamic_pointer_cast<CVxMediaTcpVyr>(s)) return v->Send(data, len);
    return ZOLT_ERR_HANDLE;
}

int ZoltTalkClose(int talk) { return vx_release(talk, kHandleTalk) ? 0 : ZOLT_ERR_HANDLE; }

int ZoltGetParam(int login, int channel, int param_id, void* buf, int size, ZoltParamCallback cb,
                 void* user) {
    auto c = find_login(login);
    if (!c) return ZOLT_ERR_HANDLE;
    // The reference in c keeps the session alive during the call, even if another thread logs out
    // meanwhile.
    return c->GetParam(channel, param_id, buf, size, cb, user);
}

int ZoltSetParam(int login, int channel, int param_id, const void* record, int size, int wait) {
    auto c = find_login(login);
    if (!c) return ZOLT_ERR_HANDLE;
    return c->SetParam(channel, param_id, record, size, wait);
}

int ZoltDevCtrl(int login, int, int, int) { return find_login(login) ? 0 : ZOLT_ERR_HANDLE; }

int ZoltUpgOpen(int login, const char* path, int* out) {
    auto c = find_login(login);
    if (!c) return ZOLT_ERR_HANDLE;
    // Upgrades exist for the XML family alone. A login of the binary family gets 0 with *out at 0,
    // whereas the playback exports answer ZOLT_ERR_UNSUPPORTED in that case.
    auto k = std::dynamic_pointer_cast<CVxConnKWZ>(c);
    if (!k) {
        set_out(out, 0);
        return 0;
    }
    return reserve_open(out, kHandleUpg, [&](int h) { return k->UpgOpen(path, h); });
}

int ZoltUpgClose(int upgrade) {
    auto s = vx_library().Find(upgrade, kHandleUpg);
    if (!s) return ZOLT_ERR_HANDLE;
    // s still holds the session here, so it outlives the release. If another thread closed the
    // same handle after Find, vx_release fails and the caller gets ZOLT_ERR_HANDLE.
    return vx_release(upgrade, kHandleUpg) ? 0 : ZOLT_ERR_HANDLE;
}

int ZoltRecQuery(int login, int, int, int, int, int, int) {
    // The handle is checked first, so a stale login can be told from an operation that is not
    // supported.
    return find_login(login) ? ZOLT_ERR_UNSUPPORTED : ZOLT_ERR_HANDLE;
}

int ZoltRecOpen4Item(int login, int, int, int, int, int* out) {
    set_out(out, 0);
    return find_login(login) ? ZOLT_ERR_UNSUPPORTED : ZOLT_ERR_HANDLE;
}

int ZoltRecOpen4Time(int login, int, int channel, int level, const char* start, const char* end,
                     int record_type, int flag, ZoltFrameCallback cb, void* user, int* out) {
    auto c = find_login(login);
    if (!c) return ZOLT_ERR_HANDLE;
    // Playback by login needs a connection of the XML family, so the cast doubles as the protocol
    // test.
    auto k = std::dynamic_pointer_cast<CVxConnKWZ>(c);
    if (!k) {
        set_out(out, 0);
        return ZOLT_ERR_UNSUPPORTED;
    }
    return reserve_open(out, kHandleRec, [&](int h) {
        return k->RecOpen(channel, level, start, end, record_type, flag, cb, user, h);
    });
}

int ZoltRecOpen4TimeEx(const char* params, int, int, int, const char* start, const char* end, int,
                       int flag, ZoltFrameCallback frame_cb, void* frame_user,
                       ZoltEventCallback event_cb, void* event_user, int* out) {
    set_out(out, 0);
    // Any protocol but XML, including a missing one, ends with 0 and *out at 0 before anything is
    // reserved.
    if (vx_param_int(params, "Protocol") != ZOLT_PROTOCOL_XML) return 0;
    CVxConnect::Opening opening;
    if (!opening) return ZOLT_ERR_START;
    int h = vx_library().Reserve(kHandleRec);
    if (h <= 0) return ZOLT_ERR_NOMEM;
    std::string url, user, password;
    vx_param_text(params, "URL", &url, 255);
    vx_param_text(params, "UserName", &user);
    vx_param_text(params, "Password", &password);
    auto s = std::make_shared<CVxRecStreamTcpKWZ>(h, event_cb, event_user);
    s->SetCredentials(user, password);
    if (!s->RecStreamOpen(url, start, end, 0, flag, frame_cb, frame_user, true)) {
        // The session was never bound, so the number alone is returned to the table; the session
        // itself goes with the last reference to it.
        vx_library().Unreserve(h, kHandleRec);
        return ZOLT_ERR_START;
    }
    vx_library().Bind(h, s, kHandleRec);
    set_out(out, h);
    return h;
}

int ZoltRecOpen4TimeXM(int login, const char* url, const char* start, const char* end,
                       int record_type, int flag, ZoltFrameCallback cb, void* user, int* out) {
    auto c = find_login(login);
    if (!c) return ZOLT_ERR_HANDLE;
    auto k = std::dynamic_pointer_cast<CVxConnKWZ>(c);
    if (!k) {
        set_out(out, 0);
        return ZOLT_ERR_UNSUPPORTED;
    }
    // Tested before reserve_open, so a null URL uses up no entry.
    if (!url) return 0;
    return reserve_open(out, kHandleRec, [&](int h) {
        return k->RecOpenUrl(url, start, end, record_type, flag, cb, user, h);
    });
}

int ZoltGetRecPlayUrl(int login, int channel, int level, int flag, char* buf, int size) {
    auto c = find_login(login);
    // An unknown login is reported as ZOLT_ERR_LOGIN here, not as ZOLT_ERR_HANDLE as in the other
    // playback exports.
    if (!c) return ZOLT_ERR_LOGIN;
    auto k = std::dynamic_pointer_cast<CVxConnKWZ>(c);
    if (!k) return ZOLT_ERR_UNSUPPORTED;
    return k->GetRecPlayUrl(channel, level, flag, buf, size);
}

int ZoltRecCtrl(int playback, int code, int value) {
    auto s = find_as<CVxRecStreamTcpKWZ>(playback, kHandleRec);
    if (!s) return ZOLT_ERR_HANDLE;
    // Stop closes the playback: the handle is released and must not be used again. All other codes
    // go to the session and leave the handle open.
    if (code == ZOLT_PB_CTRL_STOP) {
        vx_release(playback, kHandleRec);
        return 0;
    }
    return s->Control(code, value);
}

int ZoltRecClose(int playback) { return vx_release(playback, kHandleRec) ? 0 : ZOLT_ERR_HANDLE; }

int ZoltMBOpen(const char* group, int port, ZoltSearchCallback cb, void* user, int protocol,
               int* out) {
    CVxConnect::Opening opening(true);  // a search needs no ZoltInit, but not during a cleanup
    if (!opening) return refused(out);
    return vx_multicast().Open(group, port, cb, user, protocol, out);
}

// Searches are kept by vx_multicast() and not in the handle table, so their numbers must not be
// mixed with login or stream handles.
int ZoltMBSearch(int search, int timeout_s) { return vx_multicast().Search(search, timeout_s); }

int ZoltMBSet(int search, int command, const char* dst_id, const char* user, const char* password,
              const void* data, int len, int timeout_s) {
    return vx_multicast().Set(search, command, dst_id, user, password, data, len, timeout_s);
}

int ZoltMBClose(int search) { return vx_multicast().Close(search); }

}  // extern "C"
