/*
 * Supplies the helpers the rest of the library stands on: device id text and records, the encoded
 * server list, IPv4 addresses and interfaces, random numbers, time, round-trip estimation, UDP
 * sockets and logging. Server text runs from QEL_ParseInitString through QEL_ParseServerList and
 * decode_init_string to ParseAddr, and each step refuses bad input with a negative code or false.
 * Raw IPv4 addresses are passed in network order, while ports passed on their own are in host
 * order. Shared state is limited to the random generator, which has a mutex, the log outlet and
 * the atomic verbose flag.
 */
#include "qel_global.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "base/byte_reader.h"

namespace luntro {

namespace {

// Plain ASCII ranges, so the result does not depend on the locale.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads letters, digits and letters in turn, skipping '-' and '_' after the prefix, and returns
// the upper-case standard form or an empty string. Both "abc123xyz" and "abc-123-xyz" become
// "ABC-000123-XYZ".
std::string QEL_NormalizeDid(const char* text) {
    if (!text) return {};
    // Looking at 33 characters is enough to tell a 32-character text from one that is too long.
    size_t len = strnlen(text, 33);
    if (len == 0 || len > 32) return {};
    size_t i = 0;
    std::string prefix;
    while (i < len && is_letter(text[i]) && prefix.size() < 8) prefix += text[i++];
    if (prefix.empty()) return {};
    // A ninth letter ends the prefix and then fails the number below.
    uint32_t number = 0;
    int digits = 0;
    while (i < len) {
        char c = text[i];
        if (c == '-' || c == '_') {
            ++i;
            continue;
        }
        // A ninth digit ends the number and is then no check letter, so the id is refused. Eight
        // digits also keep the number far below the 32-bit limit.
        if (!is_digit(c) || digits == 8) break;
        number = number * 10 + uint32_t(c - '0');
        ++digits;
        ++i;
    }
    if (digits == 0) return {};
    std::string check;
    while (i < len) {
        char c = text[i];
        if (c == '-' || c == '_') {
            ++i;
            continue;
        }
        // Reading stops at a seventh letter or any other character, and the rest is not used.
        if (!is_letter(c) || check.size() == 6) break;
        check += c;
        ++i;
    }
    if (check.empty()) return {};
    char out[40];
    snprintf(out, sizeof out, "%s-%06u-%s", prefix.c_str(), number, check.c_str());
    std::string r = out;
    for (char& c : r) c = char(toupper(static_cast<unsigned char>(c)));
    return r;
}

// Stricter than QEL_NormalizeDid: both dashes must be there and case is kept. In "ABC-000123-XYZ"
// a is 3 and b is 10, which gives a 6-digit number and a 3-letter check part. The record is filled
// only after all tests, so a failure leaves it zeroed.
bool QEL_ParseDid(const std::string& text, DidRecord& record) {
    // The zeros also pad short fields, which DidEqual needs because it compares whole records.
    memset(&record, 0, sizeof record);
    size_t a = text.find('-');
    size_t b = a == std::string::npos ? a : text.find('-', a + 1);
    if (a == std::string::npos || b == std::string::npos || a == 0 || a > 8 || b == a + 1 ||
        b - a - 1 > 8 || b + 1 >= text.size() || text.size() - b - 1 > 8)
        return false;
    uint32_t number = 0;
    for (size_t i = a + 1; i < b; ++i) {
        if (!is_digit(text[i])) return false;
        number = number * 10 + uint32_t(text[i] - '0');
    }
    for (size_t i = 0; i < a; ++i)
        if (!is_letter(text[i])) return false;
    for (size_t i = b + 1; i < text.size(); ++i)
        if (!is_letter(text[i])) return false;
    memcpy(record.prefix, text.data(), a);
    base::put_be32(record.number, number);
    memcpy(record.check, text.data() + b + 1, text.size() - b - 1);
    return true;
}

std::string QEL_FormatDid(const DidRecord& record) {
    // A prefix of eight letters fills its field without a terminator, hence the bounded length.
    std::string prefix(record.prefix, strnlen(record.prefix, sizeof record.prefix));
    std::string check(record.check, strnlen(record.check, sizeof record.check));
    char out[48];
    snprintf(out, sizeof out, "%s-%06u-%s", prefix.c_str(), base::be32(record.number),
             check.c_str());
    return out;
}

// Padding and letter case count, so both records must be zero-filled and written in the same case.
bool DidEqual(const DidRecord& a, const DidRecord& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The decoder's list is the 676 pairs "AA".."ZZ" in order, so a pair's position is
// computed, not looked up: no table and no lock are needed.
std::string decode_init_string(const char* text, bool* ok) {
    if (ok) *ok = false;
    if (!text) return {};
    // An odd last character is ignored.
    size_t n = strlen(text) / 2;
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char hi = text[2 * i], lo = text[2 * i + 1];
        if (hi < 'A' || hi > 'Z' || lo < 'A' || lo > 'Z') return {};
        int p = (hi - 'A') * 26 + (lo - 'A');
        // Several pairs give the same character, since positions 94 apart coincide; the output
        // lies between 32 and 125.
        out += char(p % 94 + 32);
    }
    if (ok) *ok = true;
    return out;
}

// Writes the lowest pair for each character: ';' is 59, so p is 27 and the pair is "BB". Only
// characters 32 to 125 come back unchanged from decode_init_string.
std::string encode_init_string(const std::string& plain) {
    std::string out;
    for (char c : plain) {
        int p = (static_cast<unsigned char>(c) - 32) % 94;
        // The remainder is negative for characters below 32 and would give a character before 'A'.
        if (p < 0) p += 94;
        out += char('A' + p / 26);
        out += char('A' + p % 26);
    }
    return out;
}

// The decoded text is a count followed by that many addresses, separated by ';'. Gives the count,
// -1 for text that does not decode or has no fields, -5 for a count of zero and -7 for anything
// malformed. On -7 some entries of servers may already be written.
int QEL_ParseServerList(const char* text, sockaddr_in servers[kMaxServers]) {
    bool ok = false;
    std::string plain = decode_init_string(text, &ok);
    if (!ok) return -1;
    // Fields separated by runs of ';'.
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < plain.size()) {
        while (i < plain.size() && plain[i] == ';') ++i;
        size_t j = i;
        while (j < plain.size() && plain[j] != ';') ++j;
        if (j > i) fields.push_back(plain.substr(i, j - i));
        i = j;
    }
    if (fields.empty()) return -1;
    const std::string& first = fields[0];
    // Nine digits at most keep count within an int.
    if (first.empty() || first.size() > 9) return -7;
    int count = 0;
    size_t k = 0;
    bool negative = first[0] == '-';
    if (negative) k = 1;
    if (k == first.size()) return -7;
    for (; k < first.size(); ++k) {
        if (!is_digit(first[k])) return -7;
        count = count * 10 + (first[k] - '0');
    }
    if (negative) return -7;
    if (count == 0) return -5;
    // A count that does not match the addresses, or an address that is no dotted
    // IPv4 text, is refused rather than turned into a zero or broadcast address.
    if (count > kMaxServers || size_t(count) != fields.size() - 1) return -7;
    for (int s = 0; s < count; ++s)
        if (!ParseAddr(fields[size_t(s) + 1].c_str(), kServerPort, servers[s])) return -7;
    return count;
}

// Only the first piece between dashes is used; a dash can never be part of the encoded text, which
// consists of the letters A to Z. Errors from the list are all reported as -7.
int QEL_ParseInitString(const char* text, sockaddr_in servers[kMaxServers]) {
    if (!text) return -5;
    size_t len = strnlen(text, 1024);
    if (len > 1023) return -5;
    size_t i = 0;
    while (i < len && text[i] == '-') ++i;
    size_t j = i;
    while (j < len && text[j] != '-') ++j;
    if (j == i) return -5;
    std::string first(text + i, j - i);
    // Parsing into a local array leaves the caller's servers untouched on failure. On success the
    // whole array is copied, with zeros in the unused entries.
    sockaddr_in parsed[kMaxServers] = {};
    int n = QEL_ParseServerList(first.c_str(), parsed);
    if (n < 1 || n > kMaxServers) return -7;
    memcpy(servers, parsed, sizeof parsed);
    return n;
}

int QEL_ChkIPLegal(const char* text) {
    if (!text) return -1;
    int v[4];
    char s[3];
    // All seven conversions must succeed, four numbers and three separators. Text after the fourth
    // number is not examined here; ParseAddr leaves that to inet_pton.
    if (sscanf(text, "%d%c%d%c%d%c%d", &v[0], &s[0], &v[1], &s[1], &v[2], &s[2], &v[3]) != 7)
        return -1;
    for (char c : s)
        if (c != '.') return -1;
    for (int n : v)
        if (n < 0 || n > 255) return -1;
    return 0;
}

bool QEL_IsPrivateIP(uint32_t addr) {
    uint32_t a = ntohl(addr);
    // Each shift keeps just the network prefix: 0xAC1 is twelve bits, so after 172 it covers
    // second octets 16 to 31. The last test makes link-local addresses count as private.
    return (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 16) == 0xA9FE;
}

namespace {

// Interfaces that are up, not loopback, with an IPv4 address.
template <typename Fn>
void each_ipv4_interface(Fn&& fn) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface without an assigned address has a null ifa_addr.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        // The callback returns false to stop. The list is freed right after the loop, so it must
        // copy what it wants to keep.
        if (!fn(*i)) break;
    }
    freeifaddrs(list);
}

}  // namespace

// Prefers the local address the system would use to reach towards, and falls back to the first
// usable interface. The port is only copied into the result; out is unchanged when -1 is returned.
int QEL_GetLanAddr(const sockaddr_in* towards, uint16_t port, sockaddr_in& out) {
    if (towards && !AddrIsZero(*towards)) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            sockaddr_in local{};
            socklen_t len = sizeof local;
            bool got =
                connect(fd, reinterpret_cast<const sockaddr*>(towards), sizeof *towards) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
                local.sin_addr.s_addr != 0;
            close(fd);
            if (got) {
                out = MakeAddr(local.sin_addr.s_addr, port);
                return 0;
            }
        }
    }
    bool found = false;
    each_ipv4_interface([&](const ifaddrs& i) {
        out = MakeAddr(reinterpret_cast<const sockaddr_in*>(i.ifa_addr)->sin_addr.s_addr, port);
        found = true;
        return false;
    });
    return found ? 0 : -1;
}

int QEL_GetBrdAddrs(uint16_t port, sockaddr_in* out, int max) {
    int n = 0;
    each_ipv4_interface([&](const ifaddrs& i) {
        if (n >= max) return false;
        // The flag is tested first because on Linux the same field holds the peer address of a
        // point-to-point link.
        if ((i.ifa_flags & IFF_BROADCAST) && i.ifa_broadaddr &&
            i.ifa_broadaddr->sa_family == AF_INET)
            out[n++] = MakeAddr(
                reinterpret_cast<const sockaddr_in*>(i.ifa_broadaddr)->sin_addr.s_addr, port);
        return true;
    });
    return n;
}

bool QEL_OnLocalSubnet(uint32_t addr) {
    bool on = false;
    each_ipv4_interface([&](const ifaddrs& i) {
        // Returning true moves on to the next interface.
        if (!i.ifa_netmask) return true;
        uint32_t mine = reinterpret_cast<const sockaddr_in*>(i.ifa_addr)->sin_addr.s_addr;
        uint32_t mask = reinterpret_cast<const sockaddr_in*>(i.ifa_netmask)->sin_addr.s_addr;
        // All three values are in network order, so they can be masked without swapping.
        if ((mine & mask) == (addr & mask)) on = true;
        return !on;
    });
    return on;
}

namespace {
// The generator changes its state on each draw, so unlocked use from two threads would be a data
// race.
std::mutex g_random_mutex;
std::mt19937& generator() {  // guarded by g_random_mutex
    static std::mt19937 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd()};
        return std::mt19937(seq);
    }());
    return gen;
}
}  // namespace

uint32_t QEL_Random() {
    std::lock_guard<std::mutex> lock(g_random_mutex);
    return generator()();
}

std::string QEL_RandString(size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::lock_guard<std::mutex> lock(g_random_mutex);
    // Both bounds are included: 0 to 61 covers the 62 characters and leaves out the terminator.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string s;
    // Draws from generator() directly, since QEL_Random would lock the held mutex again.
    for (size_t i = 0; i < length; ++i) s += alphabet[pick(generator())];
    return s;
}

TimeVal QEL_Now() {
    // Monotonic: intervals must not jump with the wall clock.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return {ts.tv_sec, ts.tv_nsec / 1000};
}

int64_t QEL_TimeDiffMs(const TimeVal& later, const TimeVal& earlier) {
    // The division drops fractions towards zero: 5 s 100 us minus 4 s 999600 us is 500 us and
    // gives 0. A difference of -500 us gives 0 as well.
    return ((later.sec - earlier.sec) * 1000000 + later.usec - earlier.usec) / 1000;
}

// Keeps the smoothed time multiplied by 8 and the mean deviation by 4, so integer shifts lose
// little. A first sample of 100 sets srtt8 to 800 and rttvar to 200, a time-out of 300. A second
// of 180 has an error of 80: srtt8 becomes 880, mdev4 goes from 200 to 230, rttvar follows, and
// the time-out is 340.
int32_t QEL_RttUpdate(RttEstimator& est, int32_t m) {
    // At least 1, because srtt8 equal to 0 marks an estimator without samples.
    if (m <= 0) m = 1;
    if (est.srtt8 == 0) {
        est.srtt8 = 8 * m;
        est.mdev4 = 2 * m;
        est.rttvar = est.mdevMax = std::max(2 * m, 200);
    } else {
        int32_t e = m - (est.srtt8 >> 3);
        est.srtt8 += e;
        if (e < 0) {
            e = -e - (est.mdev4 >> 2);
            // A faster answer adds only an eighth of the excess, so a sudden drop in delay hardly
            // lengthens the time-out. After that first sample of 100, one of 20 raises mdev4 by 3,
            // not 30.
            if (e > 0) e >>= 3;
        } else {
            e -= est.mdev4 >> 2;
        }
        est.mdev4 += e;
        if (est.mdev4 > est.mdevMax) {
            est.mdevMax = est.mdev4;
            if (est.mdevMax > est.rttvar) est.rttvar = est.mdevMax;
        }
    }
    return QEL_RttTimeout(est);
}

int32_t QEL_RttTimeout(const RttEstimator& est) { return (est.srtt8 >> 3) + est.rttvar; }

// Lets rttvar fall, which QEL_RttUpdate never does after the first sample. A quarter of the
// surplus goes per call: 400 with mdevMax 200 becomes 350. The reset to 200 must follow the
// comparison and sets the floor for the next cycle.
void QEL_RttCycleEnd(RttEstimator& est) {
    if (est.mdevMax < est.rttvar) est.rttvar -= (est.rttvar - est.mdevMax) >> 2;
    est.mdevMax = 200;
}

// A port of 0 asks for a free one and gets the chosen number written back; a null port does the
// same without reporting it. The caller owns the returned descriptor.
int QEL_UdpSocket(uint16_t* port, bool broadcast) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LUNTRO_LOG("socket create error![%s]\n", strerror(errno));
        return -1;
    }
    int one = 1;
    if (broadcast) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a = MakeAddr(htonl(INADDR_ANY), port ? *port : 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    if (port && *port == 0) {
        socklen_t len = sizeof a;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) *port = ntohs(a.sin_port);
    }
    return fd;
}

void QEL_CloseSocket(int& fd) {
    if (fd >= 0) close(fd);
    // Marks the caller's variable closed, so a second call cannot close a descriptor number that
    // has since been reused.
    fd = -1;
}

int QEL_SendTo(const void* buf, size_t len, int fd, const sockaddr_in& to) {
    if (fd < 0) return -1;
    pollfd p{fd, POLLOUT, 0};
    // Waits up to a second for room in the send buffer, so the calling thread can block that long.
    if (poll(&p, 1, 1000) <= 0) return -1;
    ssize_t r =
        sendto(fd, buf, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r < ssize_t(len))
        LUNTRO_VLOG("sendto error:[%d] %s,THEN SENDLEN IS %zu\n", errno, strerror(errno), len);
    return int(r);
}

// Gives 0 on time-out or an interrupted wait, so a receive loop can simply go round again; an
// empty datagram also reads as 0. A negative ms waits without limit.
int QEL_RecvFrom(void* buf, size_t size, int fd, sockaddr_in& from, int ms) {
    pollfd p{fd, POLLIN, 0};
    int w = poll(&p, 1, ms);
    if (w == 0) return 0;
    if (w < 0) return errno == EINTR ? 0 : -1;
    socklen_t len = sizeof from;
    ssize_t r = recvfrom(fd, buf, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (r < 0) return -1;
    if (len != sizeof from || from.sin_family != AF_INET) return -1;
    return int(r);
}

// The two orders differ: addr is in network order, port in host order.
sockaddr_in MakeAddr(uint32_t addr, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addr;
    return a;
}

bool ParseAddr(const char* text, uint16_t port, sockaddr_in& out) {
    // Leaves out unchanged on failure.
    if (!text || QEL_ChkIPLegal(text) != 0) return false;
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    out = MakeAddr(a.s_addr, port);
    return true;
}

std::string AddrText(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

bool AddrEqual(const sockaddr_in& a, const sockaddr_in& b) {
    // Only address and port count; comparing whole structures would also compare padding bytes.
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool AddrIsZero(const sockaddr_in& a) { return a.sin_addr.s_addr == 0 && a.sin_port == 0; }

namespace {
base::DiscardSink g_discard;
std::atomic<bool> g_verbose{false};
}  // namespace

base::LogOutlet& LogOutlet() {
    // Built on first use, with output discarded to begin with.
    static base::LogOutlet outlet(&g_discard);
    return outlet;
}

void SetVerbose(bool on) { g_verbose = on; }
bool Verbose() { return g_verbose; }

void QEL_Log(const char* function, const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 1023 characters.
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    LogOutlet().Write(0, function, "luntro", 0, line);
}

}  // namespace luntro
