#include "DeviceDiscovery/DeviceDiscovery.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "base/byte_reader.h"
#include "base/port_text.h"
#include "brisel.h"
#include "base/text_cut.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"
#include "onvif/nvc_discovery.h"
#include "sadp/opr_nic.h"
#include "sadp/sadp_lib.h"

namespace {

constexpr uint32_t kKindNewer = 0;
constexpr uint32_t kKindOnvif = 1;
constexpr uint32_t kKindOlder = 2;
constexpr uint32_t kKindVyr = NET_CU_SEARCH_KIND_VYR;
constexpr int kOnvifMax = 32;  // results of one WS-Discovery search

// Copies a text of at most `width` bytes (not necessarily terminated) into a field.
template <size_t N>
void put_text(char (&field)[N], const void* text, size_t width) {
    const char* t = static_cast<const char*>(text);
    base::copy_text(field, N, t, strnlen(t, width));
}

// A device's record may hold texts without their zero: each text field is cut
// to its width minus one, so every reader finds it terminated.
template <size_t N>
void terminate(char (&field)[N]) {
    base::copy_text(field, N, field, strnlen(field, N));
}

void terminate(_NET_CU_LAN_IPADDR& a) {
    terminate(a.IpV4);
    terminate(a.IpV6);
}

void terminate(_NET_CU_LAN_NIC& n) {
    terminate(n.IPAddr);
    terminate(n.Netmask);
    terminate(n.Gateway);
    terminate(n.MACAddr);
    terminate(n.DNS1);
    terminate(n.DNS2);
}

void terminate_texts(_NET_CU_SEARCH_RESULT& r) {
    terminate(r.DeviceId);
    terminate(r.Text1);
    terminate(r.Text2);
    terminate(r.Text3);
    terminate(r.Text4);
    for (auto& nic : r.EthCfg.NICs) terminate(nic);
    terminate(r.Wifi);
}

void log_sadp(const char* line) {
    std::string l = line;
    while (!l.empty() && l.back() == '\n') l.pop_back();
    NETCU_LOG(kInfo, "%s", l.c_str());
}

int on_newer_answer(void** user, const mb_rsp* rsp) {
    static_cast<CDeviceDiscovery::Results*>(*user)->TakeNewerAnswer(rsp);
    return 0;
}

int on_older_answer(void** user, const mb_rsp* rsp) {
    static_cast<CDeviceDiscovery::Results*>(*user)->TakeOlderAnswer(rsp);
    return 0;
}

int on_vyr_answer(int, int protocol, int code, int, void* p1, void* p2, int len, void* user) {
    // Code 0 is a device's reply; the others end the family's search (time-out, errors).
    if (code == 0)
        static_cast<CDeviceDiscovery::Results*>(user)->TakeVyrAnswer(protocol, p1, p2, len);
    return 0;
}

// The LAN search builds are the process's: started by a search, ended at the release.
std::atomic<bool> g_newer_started{false};
std::atomic<bool> g_older_started{false};

// The searches whose body runs (at most one): a search waits for the one before it, which
// may still be ending after a stop from a callback let it go.
std::mutex g_body_lock;
std::condition_variable_any g_body_free;  // g_body_lock
int g_bodies = 0;                         // g_body_lock

std::mutex g_vyr_targets_lock;
CDeviceDiscovery::VyrTargets g_vyr_targets;  // g_vyr_targets_lock

// The value of `key` in a device's "key=value;" text; empty when absent.
std::string text_value(const std::string& text, const std::string& key) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(at, end - at);
        if (pair.size() > key.size() && pair.compare(0, key.size(), key) == 0 &&
            pair[key.size()] == '=')
            return pair.substr(key.size() + 1);
        at = end + 1;
    }
    return {};
}

// A dotted IPv4 address, nothing else (never a name to resolve).
bool is_ipv4(const std::string& text) {
    in_addr a;
    return text.size() < INET_ADDRSTRLEN && inet_pton(AF_INET, text.c_str(), &a) == 1;
}

}  // namespace

// One search: its request, its waits and its results; held by its thread.
struct CDeviceDiscovery::Session {
    explicit Session(const _NET_CU_SEARCH_INFO& i) : info(i), results(i) {}

    void Run(std::stop_token stop);
    void RunNewer(const std::stop_token& stop);
    void RunOnvif();
    void RunOlder(const std::stop_token& stop);
    void RunVyr(const std::stop_token& stop);
    // One search of a LAN search build: its request, the five one-second waits, the final call.
    void SearchLan(const std::stop_token& stop, mb_req* (*search)(const mb_cb*),
                   int (*del)(mb_req*), mb_rsp_cb on_answer);
    void WaitForAnswers(const std::stop_token& stop);

    const _NET_CU_SEARCH_INFO info;
    Results results;
    std::mutex lock;
    std::condition_variable_any changed;  // lock; the waits for answers, ended by the stop
};

CDeviceDiscovery::CDeviceDiscovery() { sadp_set_log(log_sadp); }

CDeviceDiscovery::~CDeviceDiscovery() {
    Stop();
    alive_ = false;
}

int CDeviceDiscovery::Search(const _NET_CU_SEARCH_INFO* info) {
    Ending ending;
    int rc = 0;
    {
        // One lock over taking the running search and starting the next: two callers racing
        // cannot both start a thread. The one taken is ended once the lock is released.
        std::lock_guard<std::mutex> lock(control_);
        ending = TakeLocked();
        rc = StartLocked(info);
    }
    End(std::move(ending));
    return rc;
}

int CDeviceDiscovery::StartLocked(const _NET_CU_SEARCH_INFO* info) {
    // Found devices reach the caller only through the callback: no search without one.
    netcu::set_last_error(info && info->Callback ? 0 : NET_CU_ERR_BAD_RECORD);
    if (!info || !info->Callback) {
        NETCU_LOG(kError, "NET_CU_SEARCH_DEV refused: no search record or no callback");
        return EINVAL;
    }
    if (releasing_) {
        // A search started from a callback while the release waits for that callback would
        // run on after the release.
        netcu::set_last_error(NET_CU_ERR_STOPPING);
        NETCU_LOG(kError, "NET_CU_SEARCH_DEV refused: the LAN search is being released");
        return NET_CU_ERR_STOPPING;
    }
    auto session = std::make_shared<Session>(*info);
    try {
        thread_ = netcu::threads().start([session](std::stop_token stop) { session->Run(stop); });
    } catch (const std::system_error& e) {
        NETCU_LOG(kError, "search thread not started: %s", e.what());
        return e.code().value();
    }
    running_ = std::move(session);
    return 0;
}

void CDeviceDiscovery::Stop() {
    Ending ending;
    uint64_t mark;
    {
        std::lock_guard<std::mutex> lock(control_);
        ending = TakeLocked();
        mark = next_ending_;
    }
    End(std::move(ending));
    if (netcu::in_callback()) return;
    // A search that another caller took out before is still ending: this stop also returns
    // after its final call.
    std::unique_lock<std::mutex> lock(control_);
    ended_.wait(lock, [&] { return ending_.empty() || *ending_.begin() >= mark; });
}

CDeviceDiscovery::Ending CDeviceDiscovery::TakeLocked() {
    Ending e;
    e.session = std::move(running_);
    e.thread = std::move(thread_);
    if (e.thread.joinable() && !netcu::in_callback()) {
        e.id = next_ending_++;
        ending_.insert(e.id);
    }
    return e;
}

void CDeviceDiscovery::End(Ending e) {
    if (!e.thread.joinable()) return;
    if (netcu::in_callback()) {
        // The caller's callback runs on the search thread, or on a thread delivering an
        // answer, which the search thread waits for: neither can be waited for here.
        e.session->results.Quiet();
        netcu::threads().let_go(e.thread);
        return;
    }
    netcu::threads().join(e.thread);
    {
        std::lock_guard<std::mutex> lock(control_);
        ending_.erase(e.id);
    }
    ended_.notify_all();
}

void CDeviceDiscovery::Release() {
    if (!alive_) {
        NETCU_LOG(kError, "the LAN search was released after its end");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(control_);
        releasing_ = true;
    }
    Stop();
    {
        // A search let go still uses the builds until it ends.
        std::unique_lock<std::mutex> g(g_body_lock);
        g_body_free.wait(g, [] { return g_bodies == 0; });
    }
    if (g_newer_started.exchange(false)) sadp_cu_uninit_v2();
    if (g_older_started.exchange(false)) sadp_vyr_cu_uninit();
    std::lock_guard<std::mutex> lock(control_);
    releasing_ = false;
}

std::weak_ptr<const void> CDeviceDiscovery::Running() {
    std::lock_guard<std::mutex> lock(control_);
    return running_;
}

void CDeviceDiscovery::Session::Run(std::stop_token stop) {
    {
        // One search at a time: one stopped from a callback may still be ending. Stopped
        // before it began, a search reports nothing.
        std::unique_lock<std::mutex> g(g_body_lock);
        if (!g_body_free.wait(g, stop, [] { return g_bodies == 0; })) return;
        ++g_bodies;
    }
    switch (info.Kind) {
        case kKindNewer:
            RunNewer(stop);
            break;
        case kKindOnvif:
            RunOnvif();
            break;
        case kKindOlder:
            RunOlder(stop);
            break;
        case kKindVyr:
            RunVyr(stop);
            break;
        default:
            NETCU_LOG(kWarning, "unknown search kind %u", unsigned(info.Kind));
            break;
    }
    {
        std::lock_guard<std::mutex> g(g_body_lock);
        --g_bodies;
    }
    g_body_free.notify_all();
}

void CDeviceDiscovery::Session::WaitForAnswers(const std::stop_token& stop) {
    std::unique_lock<std::mutex> g(lock);
    for (int i = 1; i <= 5; ++i) {
        changed.wait_for(g, stop, std::chrono::seconds(1), [] { return false; });
        if (stop.stop_requested()) return;
        NETCU_LOG(kInfo, "waiting for search result ...... %d", i);
    }
}

void CDeviceDiscovery::Session::RunNewer(const std::stop_token& stop) {
    // Every search starts the build afresh, so adapters that came up since are used.
    if (g_newer_started.exchange(false)) sadp_cu_uninit_v2();
    sadp_pcap_load();
    int rc = sadp_cu_init_v2();
    if (rc != 0) NETCU_LOG(kError, "sadp_cu_init_v2 failed: %d", rc);
    g_newer_started = rc == 0;
    SearchLan(stop, sadp_cu_search_v2, sadp_cu_req_del_v2, on_newer_answer);
}

void CDeviceDiscovery::Session::RunOlder(const std::stop_token& stop) {
    if (!g_older_started) {
        int rc = sadp_vyr_cu_init();
        if (rc != 0) NETCU_LOG(kError, "sadp_vyr_cu_init failed: %d", rc);
        g_older_started = rc == 0;
    }
    SearchLan(stop, sadp_vyr_cu_search, sadp_vyr_cu_req_del, on_older_answer);
}

void CDeviceDiscovery::SetVyrTargets(const VyrTargets& targets) {
    std::lock_guard<std::mutex> lock(g_vyr_targets_lock);
    g_vyr_targets = targets;
}

CDeviceDiscovery::VyrTargets CDeviceDiscovery::GetVyrTargets() {
    std::lock_guard<std::mutex> lock(g_vyr_targets_lock);
    return g_vyr_targets;
}

void CDeviceDiscovery::Session::RunVyr(const std::stop_token& stop) {
    const VyrTargets t = GetVyrTargets();
    int searches[2] = {};
    const int families[2] = {ZOLT_PROTOCOL_XML, ZOLT_PROTOCOL_BINARY};
    const int ports[2] = {t.xml_port, t.binary_port};
    bool sent = false;
    for (int i = 0; i < 2; ++i) {
        int h = 0;
        int r = ZoltMBOpen(t.group.c_str(), ports[i], on_vyr_answer, &results, families[i], &h);
        if (r > 0)
            searches[i] = r;
        else if (h > 0)
            searches[i] = h;  // opened but the group not joined: closed below
        if (r > 0 && ZoltMBSearch(r, 5) == 0)
            sent = true;
        else
            NETCU_LOG(kError, "Vyr search of family 0x%x not sent (%d)", families[i], r);
    }
    if (sent) WaitForAnswers(stop);
    for (int s : searches)
        if (s > 0) ZoltMBClose(s);
    results.Close();
    // No request went out: the search ends without any call, as the LAN searches do.
    if (sent) results.Final();
}

void CDeviceDiscovery::Session::SearchLan(const std::stop_token& stop,
                                          mb_req* (*search)(const mb_cb*), int (*del)(mb_req*),
                                          mb_rsp_cb on_answer) {
    mb_cb cb{&results, on_answer};
    mb_req* req = search(&cb);
    if (!req) {
        // No request: the search ends without any call, as if it never started.
        results.Close();
        return;
    }
    WaitForAnswers(stop);
    del(req);
    results.Close();
    results.Final();
}

void CDeviceDiscovery::Session::RunOnvif() {
    nvc_search_list* list = nvc_search_list_new();
    if (list) {
        list->capacity = kOnvifMax;
        list->timeout = 2;
        opr_nic_each(nvc_discover_on_nic, list, nullptr);
    }
    for (int i = 0; list && i < list->count && i < kOnvifMax; ++i) {
        const nvc_search_item& item = list->entries[i];
        _NET_CU_SEARCH_RESULT r{};
        r.Source = NET_CU_SEARCH_SOURCE_ONVIF;
        r.DevType = 2;
        r.DevFlag = 1;
        r.EthCfg.NICCount = 1;
        put_text(r.EthCfg.NICs[0].IPAddr.IpV4, item.ip, sizeof item.ip);
        put_text(r.Text1, item.ip, sizeof item.ip);
        r.MsgPort = uint16_t(item.port);
        results.Tell(r);
    }
    nvc_search_list_free(list);
    results.Close();
    results.Final();
}

CDeviceDiscovery::Results::Results(const _NET_CU_SEARCH_INFO& info)
    : callback_(info.Callback), user_(info.User) {}

void CDeviceDiscovery::Results::Close() {
    std::unique_lock<std::mutex> lock(lock_);
    open_ = false;
    // An answer being delivered on the receive thread finishes before the final call.
    idle_.wait(lock, [&] { return delivering_ == 0; });
}

void CDeviceDiscovery::Results::Quiet() {
    std::lock_guard<std::mutex> lock(lock_);
    quiet_ = true;
}

void CDeviceDiscovery::Results::Final() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (quiet_) return;
    }
    netcu::call_out(callback_, nullptr, user_);
}

void CDeviceDiscovery::Results::Tell(_NET_CU_SEARCH_RESULT& r) { Offer(r, false); }

bool CDeviceDiscovery::Results::Offer(_NET_CU_SEARCH_RESULT& r, bool check_repeats) {
    const _NET_CU_LAN_NIC& nic = r.EthCfg.NICs[0];
    // A Vyr device answers each wire family on its own port: one result each.
    auto same = [&](const _NET_CU_SEARCH_RESULT& seen) {
        const _NET_CU_LAN_NIC& s = seen.EthCfg.NICs[0];
        return strcmp(s.IPAddr.IpV4, nic.IPAddr.IpV4) == 0 && strcmp(s.MACAddr, nic.MACAddr) == 0 &&
               (r.Source != NET_CU_SEARCH_SOURCE_VYR || seen.MsgPort == r.MsgPort);
    };
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!open_ || quiet_) return false;
        if (check_repeats && std::any_of(results_.begin(), results_.end(), same))
            return false;  // the same device answering again
        results_.push_back(r);
        ++delivering_;
    }
    netcu::call_out(callback_, &r, user_);
    {
        // Woken under the lock: once Close sees no delivery under way, its caller may free
        // the list, so nothing of it is touched after the lock is released.
        std::lock_guard<std::mutex> lock(lock_);
        --delivering_;
        idle_.notify_all();
    }
    return true;
}

bool CDeviceDiscovery::Results::TakeVyrAnswer(int protocol, const void* p1, const void* p2,
                                              int len) {
    _NET_CU_SEARCH_RESULT r{};
    r.Source = NET_CU_SEARCH_SOURCE_VYR;
    r.EthCfg.NICCount = 1;
    _NET_CU_LAN_NIC& nic = r.EthCfg.NICs[0];
    std::string ip;
    if (protocol == ZOLT_PROTOCOL_XML) {
        // The source id of the record, and the device's "ip=...;port=...;" text.
        if (!p1 || !p2 || len <= 0 || len > 4096) return false;
        put_text(r.DeviceId, p1, 32);
        std::string text(static_cast<const char*>(p2),
                         strnlen(static_cast<const char*>(p2), size_t(len)));
        ip = text_value(text, "ip");
        const int port = base::port_number(text_value(text, "port"));
        if (port == 0) return false;
        r.MsgPort = uint16_t(port);
        put_text(r.Text2, "xml", 4);
    } else if (protocol == ZOLT_PROTOCOL_BINARY) {
        // 104 bytes: the device id (32) at 0, the IPv4 address (network order) at 48, the
        // command port at 52.
        if (!p2 || len < 54) return false;
        const uint8_t* b = static_cast<const uint8_t*>(p2);
        put_text(r.DeviceId, b, 32);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, b + 48, text, sizeof text);
        ip = text;
        r.MsgPort = base::le16(b + 52);
        if (!r.MsgPort) return false;
        put_text(r.Text2, "binary", 7);
    } else {
        return false;
    }
    if (!is_ipv4(ip)) {
        NETCU_LOG_LIMITED(&answer_log_, kWarning,
                          "Vyr search reply without an IPv4 address: refused");
        return false;
    }
    put_text(nic.IPAddr.IpV4, ip.c_str(), ip.size());
    put_text(r.Text1, r.DeviceId, sizeof r.DeviceId);
    NETCU_LOG_LIMITED(&answer_log_, kInfo,
                      "==========ip:%s, port:%u, vyr id:%s==========", nic.IPAddr.IpV4,
                      unsigned(r.MsgPort), r.DeviceId);
    return Offer(r, true);
}

bool CDeviceDiscovery::Results::TakeNewerAnswer(const mb_rsp* rsp) {
    if (!rsp || !rsp->body || rsp->body_len < sizeof(_NET_CU_SEARCH_RESULT)) {
        NETCU_LOG_LIMITED(&answer_log_, kWarning,
                          "search answer without a device record (%u bytes)",
                          rsp ? unsigned(rsp->body_len) : 0u);
        return false;
    }
    _NET_CU_SEARCH_RESULT r;
    memcpy(&r, rsp->body, sizeof r);
    r.Source = ntohs(r.Source);
    r.EnableWifi = ntohl(r.EnableWifi);
    r.MsgPort = ntohs(r.MsgPort);
    r.RtspPort = ntohs(r.RtspPort);
    r.HttpPort = ntohs(r.HttpPort);
    r.RtmpPort = ntohs(r.RtmpPort);
    memset(r.DeviceId, 0, sizeof r.DeviceId);
    put_text(r.DeviceId, rsp->src_id, sizeof rsp->src_id);
    terminate_texts(r);
    NETCU_LOG_LIMITED(&answer_log_, kInfo,
                      "==========ip:%s, mac:%s, sadpid:%s==========", r.EthCfg.NICs[0].IPAddr.IpV4,
                      r.EthCfg.NICs[0].MACAddr, r.DeviceId);
    return Offer(r, true);
}

uint8_t CDeviceDiscovery::OlderDeviceType(uint32_t code) {
    struct Range {
        uint32_t first, last;
        uint8_t type;
    };
    static const Range kTypes[] = {
        {1, 517, 2}, {8192, 8192, 7}, {16384, 16387, 0}, {20480, 20514, 1}, {24576, 24577, 3},
    };
    for (const Range& t : kTypes)
        if (code >= t.first && code <= t.last) return t.type;
    return 0;
}

bool CDeviceDiscovery::Results::TakeOlderAnswer(const mb_rsp* rsp) {
    namespace a = sadp::vyr::answer;
    if (!rsp || !rsp->body || rsp->body_len < a::kMinSize) {
        NETCU_LOG_LIMITED(&answer_log_, kWarning, "older search answer too short (%u bytes)",
                          rsp ? unsigned(rsp->body_len) : 0u);
        return false;
    }
    const uint8_t* b = rsp->body;
    _NET_CU_SEARCH_RESULT r{};
    put_text(r.DeviceId, b + a::kId, a::kText2 - a::kId);
    put_text(r.Text1, b + a::kId, a::kText2 - a::kId);
    put_text(r.Text2, b + a::kText2, a::kText3 - a::kText2);
    put_text(r.Text3, b + a::kText3, a::kTypeCode - a::kText3);
    r.Source = NET_CU_SEARCH_SOURCE_OLDER;
    r.DevType = OlderDeviceType(base::le32(b + a::kTypeCode));
    r.DevFlag = b[a::kFlag];
    r.EthCfg.NICCount = 1;
    _NET_CU_LAN_NIC& nic = r.EthCfg.NICs[0];
    put_text(nic.IPAddr.IpV4, b + a::kIp, a::kMask - a::kIp);
    put_text(nic.Netmask.IpV4, b + a::kMask, a::kGateway - a::kMask);
    put_text(nic.Gateway.IpV4, b + a::kGateway, 64);
    put_text(nic.MACAddr, b + a::kMac, a::kIp - a::kMac);
    nic.EnableDHCP = b[a::kDhcp];
    nic.EnableAutoDNS = b[a::kAutoDns];
    put_text(nic.DNS1.IpV4, b + a::kDns1, a::kDns2 - a::kDns1);
    put_text(nic.DNS2.IpV4, b + a::kDns2, a::kAutoDns - a::kDns2);
    r.MsgPort = base::le16(b + a::kPort);
    return Offer(r, true);
}

int CDeviceDiscovery::SetDevInfo(const _NET_CU_SET_DEV_INFO* info, int wait) {
    netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
    if (!info) return 0;
    // The caller's record stays as it is; the copy travels in network byte order.
    _NET_CU_SET_DEV_INFO copy = *info;
    copy.Protocol = htons(copy.Protocol);
    copy.EnableWifi = htonl(copy.EnableWifi);
    copy.MsgPort = htons(copy.MsgPort);
    copy.RtspPort = htons(copy.RtspPort);
    copy.HttpPort = htons(copy.HttpPort);
    copy.RtmpPort = htons(copy.RtmpPort);
    if (!g_newer_started) {
        NETCU_LOG(kWarning, "set device information: no LAN search has run");
        return 0;
    }
    char dst[sizeof copy.DeviceId], user[sizeof copy.UserName], password[sizeof copy.Password + 1];
    put_text(dst, info->DeviceId, sizeof info->DeviceId);
    put_text(user, info->UserName, sizeof info->UserName);
    put_text(password, info->Password, sizeof info->Password);
    int rc = sadp_cu_set_info_v2(&copy, dst, user, password, nullptr, wait);
    explicit_bzero(&copy, sizeof copy);
    explicit_bzero(password, sizeof password);
    if (rc != 0) NETCU_LOG(kWarning, "set device information of %s: %d", dst, rc);
    // The device's own refusal (its positive result, negated as every device
    // Err is), an expired request, or nothing sent.
    netcu::set_last_error(rc == 0                   ? 0
                          : rc > 0                  ? -rc
                          : rc == sadp::kErrTimeout ? NET_CU_ERR_NO_ANSWER
                                                    : NET_CU_ERR_NOT_CONNECTED);
    return rc == 0 ? 1 : 0;
}
