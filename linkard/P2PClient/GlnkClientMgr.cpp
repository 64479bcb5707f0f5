/*
 * Wraps the C interface of the glnk peer-to-peer library in C++ objects and keeps one client for
 * the whole process. GlnkClientMgr::GetInstance creates that client on first use, and
 * GlnkChannel::create then opens channels on its handle. Events come back through two tables of
 * plain functions, which cast the library's context pointer to a listener and pass the call on.
 * The wrappers hold raw library handles, and release sets them to null, so it has to come last.
 * Two helpers unpack a stream format block and read the connection settings from a file.
 */
#include "GlnkClientMgr.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/byte_reader.h"
#include "base/kv_file.h"
#include "base/xdg_folder.h"
#include "net/net_adapters.h"
#include "net_cu_log.h"

namespace {

// The cast is valid because create hands the library a DataSourceListener pointer as its context.
// Passing a pointer to another type there would break each entry of the table.
DataSourceListener* L(void* l) { return static_cast<DataSourceListener*>(l); }

// Entry k calls listener operation k with its parameters unchanged.
const glnk_channel_callbacks kChannelTable = {
    [](void* l) { L(l)->onConnecting(); },
    [](void* l, int mode, const char* ip, uint16_t port) { L(l)->onConnected(mode, ip, port); },
    [](void* l, int mode, const char* ip, uint16_t port) { L(l)->onModeChanged(mode, ip, port); },
    [](void* l, int error) { L(l)->onDisconnected(error); },
    [](void* l) { L(l)->onReConnecting(); },
    [](void* l, int result) { L(l)->onAuthorized(result); },
    [](void* l, unsigned rate) { L(l)->onDataRate(rate); },
    [](void* l, const void* data, int length) { L(l)->onAVStreamFormat(data, length); },
    [](void* l, const void* data, int length, uint16_t no, unsigned ts, int key) {
        L(l)->onVideoData(data, length, no, ts, key);
    },
    [](void* l, const void* data, int length, unsigned ts) { L(l)->onAudioData(data, length, ts); },
    [](void* l, uint16_t type, const void* data, uint16_t length) {
        L(l)->onIOCtrl(type, data, length);
    },
    [](void* l, int v) { L(l)->onKeepliveResp(v); },
    [](void* l, int a, int b, int c, int d, int e) { L(l)->onTalkingResp(a, b, c, d, e); },
    [](void* l, int a, int b, int c, int d, int e, int f, int g) {
        L(l)->onVideoDataManu(a, b, c, d, e, f, g);
    },
    [](void* l, int a, int b, int c, int d, int e) { L(l)->onAudioDataManu(a, b, c, d, e); },
    [](void* l, const void* data, uint16_t length) { L(l)->onIOCtrlByManu(data, length); },
    [](void* l, int result, int count) { L(l)->onRemoteFileSearchResp(result, count); },
    [](void* l, int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int k, int m,
       int n, int o, int p, int q, int r) {
        // The parameter names jump from k to m because l is the listener. The array lives on the
        // stack, so a listener that needs the values later has to copy them.
        const int v[17] = {a, b, c, d, e, f, g, h, i, j, k, m, n, o, p, q, r};
        L(l)->onRemoteFileSearchItem(v);
    },
    [](void* l, int a, int b, int c) { L(l)->onRemoteFileResp(a, b, c); },
    [](void* l) { L(l)->onRemoteFileEOF(); },
    [](void* l, int a, int b) { L(l)->onRemoteFileCtrlResp(a, b); },
    // Operations 22 to 32 have no listener operation that does anything.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const glnk_client_callbacks kClientTable = {
    [](void* l, const char* gid, int status) {
        // The client is created before setStatusChangedListener is called, so a status change may
        // arrive while there is no listener.
        if (l) static_cast<DeviceStatusChangedListener*>(l)->onChanged(gid, status);
    },
    nullptr,
};

std::mutex g_mgr_lock;
// Null until the first GetInstance and again after ReleaseInstance.
GlnkClientMgr* g_mgr = nullptr;  // g_mgr_lock

// The first IPv4 address of an adapter that is up.
std::string local_ipv4() {
    // An empty result covers both a failed listing and no usable adapter; GetInstance then leaves
    // the local address unset.
    std::vector<net::Adapter> list;
    if (!net::adapters(list)) return {};
    for (const auto& a : list)
        if (a.up && a.ipv4 != "0.0.0.0" && !a.ipv4.empty()) return a.ipv4;
    return {};
}

std::string settings_path() {
    // A variable that is set but empty counts as not set, and the search goes on to the config
    // folder.
    if (const char* p = getenv("LINKARD_P2P_CONFIG"); p && *p) return p;
    const std::string config = base::xdg_folder(base::XdgFolder::config);
    // With no config folder the path stays empty, and LoadP2PSettings takes that as no settings.
    return config.empty() ? config : config + "/QivDvrClient/p2p.ini";
}

}  // namespace

int GlnkClient::setLocalIP(const char* ip) {
    return glnk_cclient_setLocalIP(handle_, GLNK_LOCAL_IP_CODE, ip);
}
int GlnkClient::setNameserver(const char* servers) {
    return glnk_cclient_setNameserver(handle_, servers);
}
int GlnkClient::init(const char* vendor, const char* code, const char* key, int one, int two) {
    return glnk_cclient_init(handle_, vendor, code, key, one, two);
}
int GlnkClient::setStatusChangedListener(DeviceStatusChangedListener* listener) {
    return glnk_cclient_setStatusChangedListener(handle_, listener);
}
int GlnkClient::setStatusAutoUpdate(int on) {
    return glnk_cclient_setStatusAutoUpdate(handle_, on);
}
int GlnkClient::start() { return handle_ ? glnk_cclient_start(handle_) : -1; }
int GlnkClient::addGID(const char* gid) { return handle_ ? glnk_cclient_addGID(handle_, gid) : -1; }
// Clearing the handle makes a second release harmless and lets start and addGID answer -1
// afterwards.
void GlnkClient::release() {
    if (handle_) glnk_cclient_release(handle_);
    handle_ = nullptr;
}

// Returns null when the client is missing or already released, when the library reports an error,
// or when it gives no handle. The listener is passed on as a raw pointer and not owned, so it has
// to outlive the channel's callbacks.
std::shared_ptr<GlnkChannel> GlnkChannel::create(GlnkClient* client, DataSourceListener* listener) {
    if (!client || !client->handle()) return nullptr;
    glnk_channel_t h = nullptr;
    if (glnk_cclient_glnkchannel_create(&h, client->handle(), &kChannelTable, listener) != 0 || !h)
        return nullptr;
    return std::shared_ptr<GlnkChannel>(new GlnkChannel(h));
}

int GlnkChannel::setMetaData(const char* gid, const char* user, const char* password, int camera,
                             int stream, int kind) {
    return handle_ ? glnk_cclient_glnkchannel_setMetaData(handle_, gid, user, password, camera,
                                                          stream, kind)
                   : -1;
}
int GlnkChannel::start() { return handle_ ? glnk_cclient_glnkchannel_start(handle_) : -1; }
int GlnkChannel::getDeviceInfo(GlnkDeviceInfo* info) {
    return glnk_cclient_glnkchannel_getDeviceInfo(handle_, info);
}
int GlnkChannel::sendPTZCmd(int code, int argument) {
    return glnk_cclient_glnkchannel_sendPTZCmd(handle_, code, argument);
}
// The caller gives whole hours. Minutes and seconds are filled in as 0 and 0 for the start and 59
// and 59 for the end, so hours 8 to 9 cover 8:00:00 to 9:59:59.
int GlnkChannel::searchRemoteFile(int a, int b, int c, int by, int bmo, int bd, int bh, int ey,
                                  int emo, int ed, int eh) {
    return glnk_cclient_glnkchannel_searchRemoteFile(handle_, a, b, c, by, bmo, bd, bh, 0, 0, ey,
                                                     emo, ed, eh, 59, 59);
}
// Keeps the handle, unlike release, so a stopped channel can still be released.
void GlnkChannel::stop() {
    if (handle_) glnk_cclient_glnkchannel_stop(handle_);
}
void GlnkChannel::release() {
    if (handle_) glnk_cclient_glnkchannel_release(handle_);
    handle_ = nullptr;
}

// The lock is held through the whole setup, so two threads arriving together get the same manager
// and neither sees it half built. If the library gives no handle, a manager is still returned, but
// its client's start answers -1 and no channel can be created on it.
GlnkClientMgr* GlnkClientMgr::GetInstance() {
    std::lock_guard<std::mutex> g(g_mgr_lock);
    if (g_mgr) return g_mgr;
    auto* mgr = new GlnkClientMgr;
    glnk_cclient_t h = nullptr;
    glnk_cclient_create(&h, &kClientTable, 0);
    mgr->client_ = std::make_unique<GlnkClient>(h);
    NETCU_LOG(kInfo, "GlnkClientMgr, GlnkCVersion: %s  ---  PC Version: %s",
              glnk_cclient_getGlnkCVersion(), kVersion);
    NETCU_LOG(kInfo, "GlnkClientMgr, Build Date: %s", glnk_cclient_getGlnkBuildDate());
    std::string ip = local_ipv4();
    if (!ip.empty()) {
        mgr->client_->setLocalIP(ip.c_str());
        NETCU_LOG(kInfo, "GlnkClientMgr, local_ip: %s", ip.c_str());
    }
    g_mgr = mgr;
    return mgr;
}

// The pointer is taken out under the lock, so of two concurrent calls just one does the release.
// Pointers from earlier GetInstance calls are invalid afterwards, and the next call builds a new
// manager.
void GlnkClientMgr::ReleaseInstance() {
    GlnkClientMgr* mgr;
    {
        std::lock_guard<std::mutex> g(g_mgr_lock);
        mgr = g_mgr;
        g_mgr = nullptr;
    }
    if (!mgr) return;
    // Without the lock: the release joins the client's threads.
    if (mgr->client_) mgr->client_->release();
    delete mgr;
}

// Unpacks a block of exactly 40 bytes into ten words, so d must have room for ten. Any other
// length gives -1 and leaves d untouched. Multi-byte fields are little-endian: bytes 0x80 0x07 at
// offset 12 make d[3] 0x0780, which is 1920.
int ParseAVStreamFormat(uint32_t* d, const void* source, int length) {
    if (!d || !source || length != 40) return -1;
    const uint8_t* s = static_cast<const uint8_t*>(source);
    d[0] = s[2];
    d[1] = base::le32(s + 4);
    d[2] = s[16];
    d[3] = base::le16(s + 12);
    d[4] = base::le16(s + 14);
    d[5] = s[18];
    d[6] = base::le16(s + 28);
    d[7] = base::le16(s + 30);
    d[8] = base::le32(s + 20);
    d[9] = base::le16(s + 34);
    return 0;
}

// Fills a local copy first, so out changes just when the file could be read. A key that is absent
// keeps its default, a repeated key takes its last value, and a file with none of the keys still
// returns true.
bool LoadP2PSettings(P2PSettings* out) {
    std::string path = settings_path();
    base::KvText text;
    if (path.empty() || base::kv_read_file(path, &text) != base::KvRead::Ok) return false;
    P2PSettings s;
    // Pairs each key with the member it fills, so a new setting needs one more row here and no
    // change to the loop.
    static const std::pair<const char*, std::string P2PSettings::*> kFields[] = {
        {"vendor", &P2PSettings::vendor},
        {"code", &P2PSettings::code},
        {"key", &P2PSettings::key},
        {"servers", &P2PSettings::servers},
    };
    // Keys are read whatever section holds them.
    for (const base::KvLine& line : text.lines)
        for (const auto& [name, member] : kFields)
            if (line.key == name) s.*member = line.value;
    *out = s;
    return true;
}
