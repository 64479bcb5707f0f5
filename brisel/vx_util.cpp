/*
 * Supplies a monotonic millisecond clock, lookups in semicolon-separated parameter texts, IPv4
 * conversions and the process-wide scramble key. Integer lookups build on the text lookup, which
 * finds its key by a plain scan. Only the scramble key is shared state, and its reader and setter
 * take one mutex.
 */
#include "vx_util.h"

#include <arpa/inet.h>
#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/text_cut.h"

namespace brisel {

uint64_t vx_tick() {
    using namespace std::chrono;
    // The added 1 keeps a clock reading of 0 from giving tick 0.
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
           1;
}

namespace {

const char* find_key(const char* text, const char* key) {
    if (!text || !key || !*key) return nullptr;
    size_t klen = strlen(key);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, key, klen) == 0) return p + klen;
    return nullptr;
}

}  // namespace

bool vx_param_text(const char* text, const char* key, std::string* value, size_t max) {
    const char* p = find_key(text, key);
    if (!p) return false;
    // At the end of the text nothing is skipped, so the value is empty and the lookup still
    // succeeds.
    if (*p) ++p;  // the separator
    const char* end = strchr(p, ';');
    size_t len = end ? size_t(end - p) : strlen(p);
    value->assign(p, base::utf8_cut(p, len, max));
    return true;
}

long long vx_param_int(const char* text, const char* key) {
    std::string v;
    if (!vx_param_text(text, key, &v, 63) || v.empty()) return -1;
    const char* s = v.c_str();
    int base = 10;
    // "0x1F" gives 31; a bare "0x" stays decimal, stops at the x and yields -1.
    if (v.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    char* end = nullptr;
    long long n = strtoll(s, &end, base);
    if (end == s || *end) return -1;
    return n;
}

bool vx_parse_ipv4(const char* text, uint32_t* host_order) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
    *host_order = ntohl(a.s_addr);
    return true;
}

std::string vx_ipv4_text(uint32_t h) {
    char buf[16];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", h >> 24, (h >> 16) & 255, (h >> 8) & 255, h & 255);
    return buf;
}

namespace {
std::mutex g_key_mutex;
// The library's own default; any 48 printable characters serve, as long as the devices
// use the same.
std::string g_key = "Vy7rK2qLm9Xz4Tb8Wc3Np6Hd1Jf5Gs0Re2Ua7Yo4Ik9El3Qx";  // guarded by g_key_mutex
}  // namespace

std::string vx_scramble_key() {
    // Returns a copy made under the lock, so a later change cannot touch it.
    std::lock_guard<std::mutex> guard(g_key_mutex);
    return g_key;
}

bool vx_set_scramble_key(const char* key) {
    if (!key || strlen(key) != 48) return false;
    for (const char* p = key; *p; ++p)
        if (*p < 0x21 || *p > 0x7e) return false;
    // Locked only after the checks: a refused key leaves the current one in place.
    std::lock_guard<std::mutex> guard(g_key_mutex);
    g_key = key;
    return true;
}

}  // namespace brisel
